"""The kinview Python package lives in python/kinview/ and installs with pip:

    pip install --no-build-isolation ./python

This file only points there, so that `PYTHONPATH=examples` keeps working in a source tree:
importing it loads python/kinview as the module kinview. Without a pip install that package
carries no library, so KINVIEW_LIBRARY must name a built libkinview.so.
"""

import importlib.util
import os
import sys

_package = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir,
                                         "python", "kinview"))
_spec = importlib.util.spec_from_file_location(
    __name__, os.path.join(_package, "__init__.py"), submodule_search_locations=[_package])
_module = importlib.util.module_from_spec(_spec)
sys.modules[__name__] = _module
_spec.loader.exec_module(_module)
