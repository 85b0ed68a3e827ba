#!/usr/bin/env python3
"""The Slurm example run on a real, private, single-node Slurm cluster.

Starts munged, slurmctld and slurmd of this machine's Slurm and MUNGE packages with their key,
sockets, configuration, state, spool and logs in a temporary folder and their ports on the
loopback address, so that nothing of the machine's own configuration is read or touched.
Then submits examples/slurm/submit-index.sh for a few thousand pictures and checks:

- the merged result file holds what it held before, then byte for byte the lines of one
  unsharded kinview run, and the parts folder is gone;
- with a database that kinview refuses, every shard fails, Slurm cancels the merge job, and the
  result file stays as it was.

Exits with 77 (skipped) where the packages are missing or the test does not run as root. The
daemons are stopped at the end however the test ends; they also get SIGTERM should this
process die first.

Environment: KINVIEW_PROGRAM, the kinview program to run; KINVIEW_SOURCE_DIR, the project.
"""

import ctypes
import os
import random
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

SKIPPED = 77
DEADLINE_SECONDS = 240  # well inside the CTest timeout, so that the clean-up always runs

PROGRAM = os.environ.get("KINVIEW_PROGRAM", "")
SOURCE_DIR = os.environ.get(
    "KINVIEW_SOURCE_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
)
SUBMIT = os.path.join(SOURCE_DIR, "examples", "slurm", "submit-index.sh")

# The daemons live in sbin, which a user's PATH may lack.
SEARCH_PATH = os.pathsep.join([os.environ.get("PATH", ""), "/usr/sbin", "/sbin"])
DAEMONS = ("munged", "slurmctld", "slurmd")
CLIENTS = ("sbatch", "scontrol", "scancel", "sinfo")


class TestFailure(Exception):
    pass


def hex_database(pictures, seed):
    """Numeric ord IDs in shuffled order with 32-character hex hashes, some near-duplicates."""
    generator = random.Random(seed)
    ord_ids = generator.sample(range(1, 10 * pictures), pictures)
    hashes = []
    members = []
    for ord_id in ord_ids:
        if hashes and generator.random() < 0.2:
            hash_text = list(generator.choice(hashes))
            hash_text[generator.randrange(32)] = generator.choice("0123456789abcdef")
            hash_text = "".join(hash_text)
        else:
            hash_text = "".join(generator.choice("0123456789abcdef") for _ in range(32))
        hashes.append(hash_text)
        members.append('"%d":"%s"' % (ord_id, hash_text))
    return "{" + ",".join(members) + "}"


def free_loopback_ports(count):
    sockets = []
    try:
        for _ in range(count):
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.bind(("127.0.0.1", 0))
            sockets.append(s)
        return [s.getsockname()[1] for s in sockets]
    finally:
        for s in sockets:
            s.close()


def die_with_parent():
    """In the daemon, before exec: SIGTERM when the test process goes, however it goes."""
    pr_set_pdeathsig = 1
    ctypes.CDLL(None, use_errno=True).prctl(pr_set_pdeathsig, signal.SIGTERM)
    os.setpgrp()


class Cluster:
    """munged, slurmctld and slurmd in the foreground, as children of this process."""

    def __init__(self, folder):
        self.folder = folder
        self.daemons = []
        self.node = socket.gethostname().split(".")[0]
        self.munge_socket = os.path.join(folder, "munge", "munge.socket")
        self.conf = os.path.join(folder, "slurm.conf")
        self.environment = dict(os.environ, SLURM_CONF=self.conf, PATH=SEARCH_PATH)
        # Settings of the invoking shell must not steer the test's jobs.
        for name in list(self.environment):
            if name.startswith(("SBATCH_", "SLURM_", "SQUEUE_", "SINFO_")) and name != "SLURM_CONF":
                del self.environment[name]

    def start(self):
        munge_folder = os.path.dirname(self.munge_socket)
        os.makedirs(munge_folder, mode=0o755)
        key = os.path.join(munge_folder, "munge.key")
        with open(os.open(key, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600), "wb") as out:
            out.write(os.urandom(1024))
        self.spawn(
            "munged",
            [
                "munged",
                "--foreground",
                "--force",
                "--socket=" + self.munge_socket,
                "--key-file=" + key,
                "--pid-file=" + os.path.join(munge_folder, "munged.pid"),
                "--log-file=" + os.path.join(munge_folder, "munged.log"),
                "--seed-file=" + os.path.join(munge_folder, "munged.seed"),
            ],
        )
        self.wait_for(lambda: os.path.exists(self.munge_socket), "the MUNGE socket", 20)

        self.write_configuration()
        self.spawn("slurmctld", ["slurmctld", "-D", "-c", "-f", self.conf])
        self.spawn("slurmd", ["slurmd", "-D", "-f", self.conf, "-N", self.node])
        self.wait_for(self.node_is_idle, "the node to become idle", 60)

    def write_configuration(self):
        controller_port, node_port = free_loopback_ports(2)
        for name in ("state", "spool", "logs"):
            os.makedirs(os.path.join(self.folder, name))
        # The node as slurmd sees it (CPUs, memory), under the name Slurm gives it.
        hardware = subprocess.run(
            ["slurmd", "-C"], capture_output=True, text=True, check=True, env=self.environment
        ).stdout.splitlines()[0]
        hardware = re.sub(r"^NodeName=\S+", "", hardware).strip()
        logs = os.path.join(self.folder, "logs")
        lines = [
            "ClusterName=kinviewtest",
            "SlurmctldHost=%s(127.0.0.1)" % self.node,
            "SlurmctldPort=%d" % controller_port,
            "SlurmdPort=%d" % node_port,
            "SlurmUser=root",
            "SlurmdUser=root",
            "AuthType=auth/munge",
            "CredType=cred/munge",
            "AuthInfo=socket=" + self.munge_socket,
            "StateSaveLocation=" + os.path.join(self.folder, "state"),
            "SlurmdSpoolDir=" + os.path.join(self.folder, "spool"),
            "SlurmctldPidFile=" + os.path.join(self.folder, "slurmctld.pid"),
            "SlurmdPidFile=" + os.path.join(self.folder, "slurmd.pid"),
            "SlurmctldLogFile=" + os.path.join(logs, "slurmctld.log"),
            "SlurmdLogFile=" + os.path.join(logs, "slurmd.log"),
            "ProctrackType=proctrack/linuxproc",
            "TaskPlugin=task/none",
            "JobAcctGatherType=jobacct_gather/none",
            "AccountingStorageType=accounting_storage/none",
            "JobCompType=jobcomp/none",
            "SelectType=select/cons_tres",
            "SelectTypeParameters=CR_Core",
            "SchedulerType=sched/backfill",
            "MpiDefault=none",
            "ReturnToService=2",
            "SlurmctldTimeout=30",
            "SlurmdTimeout=30",
            "MinJobAge=600",
            "NodeName=%s NodeAddr=127.0.0.1 %s State=UNKNOWN" % (self.node, hardware),
            "PartitionName=test Nodes=%s Default=YES MaxTime=INFINITE State=UP" % self.node,
        ]
        with open(self.conf, "w") as out:
            out.write("\n".join(lines) + "\n")

    def spawn(self, name, command):
        log = open(os.path.join(self.folder, name + ".out"), "wb")
        self.daemons.append(
            (
                name,
                subprocess.Popen(
                    command,
                    stdin=subprocess.DEVNULL,
                    stdout=log,
                    stderr=subprocess.STDOUT,
                    env=self.environment,
                    preexec_fn=die_with_parent,
                ),
            )
        )
        log.close()

    def wait_for(self, condition, what, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            for name, process in self.daemons:
                if process.poll() is not None:
                    raise TestFailure("%s exited with status %d while waiting for %s"
                                      % (name, process.returncode, what))
            if condition():
                return
            time.sleep(0.2)
        raise TestFailure("gave up waiting for %s after %d s" % (what, seconds))

    def command(self, arguments, check=True):
        return subprocess.run(
            arguments,
            capture_output=True,
            text=True,
            env=self.environment,
            check=check,
            timeout=60,
        )

    def node_is_idle(self):
        states = self.command(["sinfo", "-h", "-N", "-o", "%T"], check=False).stdout.split()
        return states == ["idle"]

    def job_state(self, job):
        shown = self.command(["scontrol", "-o", "show", "job", job], check=False).stdout
        states = re.findall(r"JobState=(\S+)", shown)
        return states

    def wait_for_job(self, job, seconds):
        """Waits until every task of `job` has ended and returns their states."""
        final = {"COMPLETED", "FAILED", "CANCELLED", "TIMEOUT", "NODE_FAIL", "OUT_OF_MEMORY",
                 "BOOT_FAIL", "DEADLINE", "PREEMPTED"}
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            states = self.job_state(job)
            if states and all(state in final for state in states):
                return states
            time.sleep(0.5)
        raise TestFailure("job %s did not end within %d s: %s" % (job, seconds,
                                                                 self.job_state(job)))

    def stop(self):
        # Jobs first, so that no job step outlives its slurmd.
        if self.daemons:
            self.command(["scancel", "--full", "--quiet", "--user=root"], check=False)
        for name, process in reversed(self.daemons):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
        for name, process in reversed(self.daemons):
            try:
                process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        self.daemons = []

    def logs(self):
        text = []
        for folder, _, files in os.walk(self.folder):
            for name in files:
                if name.endswith((".log", ".out")):
                    path = os.path.join(folder, name)
                    with open(path, errors="replace") as source:
                        text.append("==> %s <==\n%s" % (path, source.read()[-4000:]))
        return "\n".join(text)


def submit(cluster, shards, database, result):
    submitted = subprocess.run(
        ["sh", SUBMIT, str(shards), database, result],
        capture_output=True,
        text=True,
        env=dict(cluster.environment, KINVIEW=PROGRAM),
        timeout=60,
    )
    if submitted.returncode != 0:
        raise TestFailure("submit-index.sh failed with %d:\n%s%s" % (
            submitted.returncode, submitted.stdout, submitted.stderr))
    array = re.search(r"^shards: job (\d+) .*parts in (\S+)$", submitted.stdout, re.M)
    merge = re.search(r"^merge: job (\d+)", submitted.stdout, re.M)
    if not array or not merge:
        raise TestFailure("unexpected output of submit-index.sh:\n" + submitted.stdout)
    return array.group(1), array.group(2), merge.group(1)


def read(path):
    with open(path, "rb") as source:
        return source.read()


def check(condition, message):
    if not condition:
        raise TestFailure(message)


def run_tests(cluster, folder):
    database = os.path.join(folder, "pictures.json")
    with open(database, "w") as out:
        out.write(hex_database(3000, seed=13))
    unsharded = os.path.join(folder, "unsharded.txt")
    subprocess.run([PROGRAM, "-p", database, "--index", "-r", unsharded], check=True)
    expected_lines = read(unsharded)
    check(expected_lines.count(b"\n") == 3000, "the unsharded run wrote no 3000 lines")

    # Seven shards of the 100 groups; the result file already holds a line, which stays.
    result = os.path.join(folder, "result.txt")
    with open(result, "wb") as out:
        out.write(b"earlier line\n")
    array, parts, merge = submit(cluster, 7, database, result)
    states = cluster.wait_for_job(merge, 180)
    check(states == ["COMPLETED"], "merge job ended %s" % states)
    check(cluster.job_state(array) == ["COMPLETED"] * 7,
          "shards ended %s" % cluster.job_state(array))
    merged = read(result)
    check(merged == b"earlier line\n" + expected_lines,
          "the merged file differs from the unsharded run (%d bytes against %d)"
          % (len(merged), len(b"earlier line\n") + len(expected_lines)))
    check(not os.path.exists(parts), "the parts folder %s is still there" % parts)
    print("ok: 7 shards merged equal the unsharded run (%d bytes)" % len(expected_lines))

    # A database that kinview refuses: every shard fails, so the merge job never runs.
    bad = os.path.join(folder, "bad.json")
    with open(bad, "w") as out:
        out.write('{"1":"ab","x":"cd"}')
    array, parts, merge = submit(cluster, 3, bad, result)
    states = cluster.wait_for_job(merge, 120)
    check(states == ["CANCELLED"], "merge job after failed shards ended %s" % states)
    check(cluster.job_state(array) == ["FAILED"] * 3,
          "shards of the bad database ended %s" % cluster.job_state(array))
    check(read(result) == merged, "the failed run changed the result file")
    with open(os.path.join(parts, "shard-2.log")) as log:
        report = log.read()
    check('Ord ID is not a number: "x"' in report, "shard 2 logged: " + report)
    print("ok: failing shards leave the result file as it was; shard 2 logged: " + report.strip())


def main():
    missing = [name for name in DAEMONS + CLIENTS if shutil.which(name, path=SEARCH_PATH) is None]
    if missing:
        print("skipped: no %s here (Debian: apt-get install slurm-wlm munge)" % ", ".join(missing))
        return SKIPPED
    if os.geteuid() != 0:
        print("skipped: slurmd must run as root to start jobs")
        return SKIPPED
    if not PROGRAM:
        print("KINVIEW_PROGRAM names no program")
        return 1

    signal.signal(signal.SIGALRM, lambda *_: (_ for _ in ()).throw(
        TestFailure("the test ran longer than %d s" % DEADLINE_SECONDS)))
    signal.alarm(DEADLINE_SECONDS)
    # Stopped from outside (CTest, a user), the test still stops its daemons and jobs.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("stopped by SIGTERM"))
    folder = tempfile.mkdtemp(prefix="kinview-slurm-")
    os.chmod(folder, 0o755)  # munged refuses a socket below a folder that others can write
    cluster = Cluster(folder)
    try:
        cluster.start()
        run_tests(cluster, folder)
        return 0
    except (TestFailure, subprocess.SubprocessError, OSError) as failure:
        print("FAILED: %s" % failure)
        print(cluster.logs())
        return 1
    finally:
        signal.alarm(0)
        cluster.stop()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
