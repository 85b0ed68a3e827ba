"""The kinview Python package lives in python/kinview/ and installs with pip:

    pip install --no-build-isolation ./python

This file only points there, so that `PYTHONPATH=examples` keeps working in a source tree:
importing it loads python/kinview as the module kinview, and its native part, kinview._kinview,
from the first build folder of this tree that holds one (build/release first; build it with
`cmake --build --preset release --target kinview_python`).
"""

import glob
import importlib.util
import os
import sys

_root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir))
_package = os.path.join(_root, "python", "kinview")
_built = sorted(glob.glob(os.path.join(_root, "build", "*", "python", "kinview")),
                key=lambda folder: (os.path.basename(os.path.dirname(os.path.dirname(folder)))
                                    != "release", folder))
_spec = importlib.util.spec_from_file_location(
    __name__, os.path.join(_package, "__init__.py"), submodule_search_locations=[_package, *_built])
_module = importlib.util.module_from_spec(_spec)
sys.modules[__name__] = _module
_spec.loader.exec_module(_module)
