#!/usr/bin/env python3
"""The Slurm example run on a real, private Slurm cluster of three nodes, one of them lost.

Starts munged, slurmctld and three slurmd of this machine's Slurm and MUNGE packages, with
their key, sockets, configuration, state, spool and logs in a temporary folder, so that nothing
of the machine's own configuration is read or touched. Each slurmd is a node of its own (n1,
n2, n3, one CPU each) in a network namespace that the test makes, joined to slurmctld in the
root namespace by a bridge with addresses that the test picks from a range no route here uses;
one munged serves all four through its socket, and the nodes share the file system. Then
examples/slurm/submit-index.sh runs and the test checks:

- lost node: while shard K of six runs kinview on n2, every process of n2's namespace is
  killed (its slurmd, the task's step, kinview, which is stopped the moment it is seen so that
  it cannot finish first), and the part that the attempt left unfinished is there. Slurm finds
  n2 not responding, requeues the task, which the test releases at once instead of Slurm's two
  minutes, and n2's slurmd is started again. The merged result file then holds what it held
  before and byte for byte the lines of one unsharded kinview run, so no part is missing or
  counted twice; only task K ran twice; n2 serves again;
- with a database that kinview refuses, every shard fails, Slurm cancels the merge job, and the
  result file stays as it was.

Where `ip netns` is not allowed, the same runs on one node on the loopback address without the
lost node, and the test then exits with 77 (skipped) saying so. It exits with 77 at once where
the packages are missing or the test does not run as root. However the test ends (a failure,
SIGTERM, SIGINT, SIGHUP, its own deadline), it stops the daemons and jobs and removes the
namespaces, links and files it made; the daemons also get SIGTERM should this process die
first, and the namespaces, links and folder of a test that was killed outright are removed
by the next run.

The database is sized from a small run so that one unsharded run takes some seconds with the
program under test (an optimised or a sanitized build), long enough for a shard to be seen
running on n2, and the whole test about a minute.

Environment: KINVIEW_PROGRAM, the kinview program to run; KINVIEW_SOURCE_DIR, the project.
"""

import ctypes
import fcntl
import ipaddress
import math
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
DEADLINE_SECONDS = 330  # well inside the CTest timeout, so that the clean-up always runs

PROGRAM = os.environ.get("KINVIEW_PROGRAM", "")
SOURCE_DIR = os.environ.get(
    "KINVIEW_SOURCE_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
)
SUBMIT = os.path.join(SOURCE_DIR, "examples", "slurm", "submit-index.sh")

# The daemons live in sbin, which a user's PATH may lack.
SEARCH_PATH = os.pathsep.join([os.environ.get("PATH", ""), "/usr/sbin", "/sbin"])
DAEMONS = ("munged", "slurmctld", "slurmd")
CLIENTS = ("sbatch", "scontrol", "scancel", "sinfo")

NODES = ("n1", "n2", "n3")
LOST_NODE = "n2"
SHARDS = 6
HASH_LENGTH = 1024  # long hashes: much work for few pictures and a small result file
UNSHARDED_SECONDS = 10.0  # what the database is sized for, roughly: from a small run
# The test's networks: /24 ranges of the block kept for testing networks (198.18.0.0/15).
NETWORK_BLOCK = ipaddress.ip_network("198.18.0.0/15")
# Names of the test's namespaces and links carry its process ID: kvs<pid>n1 (namespace),
# kvs<pid>b (bridge), kvs<pid>h1 and kvs<pid>p1 (the two ends of a veth pair).
OWN_NAME = re.compile(r"^kvs(\d+)[nbhp]\d*$")
NETWORK_LOCK = "/run/lock/kinview-slurm-networks.lock"
# The test's folder, in the temporary folder, also carries its process ID.
OWN_FOLDER = re.compile(r"^kinview-slurm-(\d+)-\w{8}$")


class TestFailure(Exception):
    pass


class NotAllowed(Exception):
    pass


def hex_database(pictures, seed, length):
    """Numeric ord IDs in shuffled order with hex hashes, a fifth of them near-duplicates."""
    generator = random.Random(seed)
    ord_ids = generator.sample(range(1, 10 * pictures), pictures)
    hashes = []
    members = []
    for ord_id in ord_ids:
        if hashes and generator.random() < 0.2:
            hash_text = list(generator.choice(hashes))
            hash_text[generator.randrange(length)] = generator.choice("0123456789abcdef")
            hash_text = "".join(hash_text)
        else:
            hash_text = "%0*x" % (length, generator.getrandbits(4 * length))
        hashes.append(hash_text)
        members.append('"%d":"%s"' % (ord_id, hash_text))
    return "{" + ",".join(members) + "}"


def free_ports(count):
    sockets = []
    try:
        for _ in range(count):
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.bind(("0.0.0.0", 0))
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


def ip(*arguments, check=True):
    done = subprocess.run(["ip"] + list(arguments), capture_output=True, text=True, timeout=30)
    if check and done.returncode != 0:
        raise NotAllowed("ip %s: %s" % (" ".join(arguments), done.stderr.strip()))
    return done.stdout


def alive(pid):
    try:
        os.kill(pid, 0)
        return True
    except ProcessLookupError:
        return False
    except PermissionError:
        return True


class Network:
    """Three namespaces, a veth pair each, on one bridge that holds the controller's address."""

    def __init__(self):
        self.prefix = "kvs%d" % os.getpid()
        self.bridge = self.prefix + "b"
        self.namespaces = {}  # node name -> namespace name
        self.addresses = {}  # node name -> its address in its namespace
        self.controller = None
        self.links = []

    @staticmethod
    def remove_stale():
        """Namespaces and links of earlier runs whose process is gone (killed outright)."""
        for line in ip("netns", "list", check=False).splitlines():
            name = line.split()[0] if line.split() else ""
            match = OWN_NAME.match(name)
            if match and not alive(int(match.group(1))):
                Network.kill_namespace(name)
                ip("netns", "delete", name, check=False)
        for name in re.findall(r"^\d+: ([^:@\s]+)", ip("-o", "link", "show", check=False), re.M):
            match = OWN_NAME.match(name)
            if match and not alive(int(match.group(1))):
                ip("link", "delete", name, check=False)

    def pick_range(self):
        """A /24 of the testing block that no address or route of this machine touches."""
        taken = []
        for text in (ip("-o", "-4", "address", "show"), ip("-4", "route", "show", "table", "all")):
            for found in re.findall(r"(\d+\.\d+\.\d+\.\d+(?:/\d+)?)", text):
                taken.append(ipaddress.ip_network(found, strict=False))
        for candidate in random.sample(list(NETWORK_BLOCK.subnets(new_prefix=24)), 64):
            if not any(candidate.overlaps(network) for network in taken):
                return candidate
        raise NotAllowed("no free /24 in %s" % NETWORK_BLOCK)

    def create(self):
        # Two tests at once must not pick the same range: picking and taking it is one step.
        with open(NETWORK_LOCK, "a") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            hosts = list(self.pick_range().hosts())
            self.links.append(self.bridge)
            ip("link", "add", self.bridge, "type", "bridge")
            self.controller = str(hosts[0])
            ip("address", "add", "%s/24" % self.controller, "dev", self.bridge)
        ip("link", "set", self.bridge, "up")
        for number, node in enumerate(NODES, start=1):
            namespace = "%sn%d" % (self.prefix, number)
            host_end, node_end = "%sh%d" % (self.prefix, number), "%sp%d" % (self.prefix, number)
            ip("netns", "add", namespace)
            self.namespaces[node] = namespace
            self.links.append(host_end)
            ip("link", "add", host_end, "type", "veth", "peer", "name", node_end)
            ip("link", "set", host_end, "master", self.bridge, "up")
            ip("link", "set", node_end, "netns", namespace)
            self.addresses[node] = str(hosts[10 + number])
            ip("-n", namespace, "link", "set", node_end, "name", "eth0")
            ip("-n", namespace, "address", "add", "%s/24" % self.addresses[node], "dev", "eth0")
            ip("-n", namespace, "link", "set", "eth0", "up")
            ip("-n", namespace, "link", "set", "lo", "up")

    @staticmethod
    def pids(namespace):
        return [int(pid) for pid in ip("netns", "pids", namespace, check=False).split()]

    @staticmethod
    def kill_namespace(namespace):
        """SIGKILL to every process of the namespace until none is left, new children too."""
        end = time.monotonic() + 20
        while time.monotonic() < end:
            pids = Network.pids(namespace)
            if not pids:
                return
            for pid in pids:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            time.sleep(0.05)
        raise TestFailure("processes of %s outlived SIGKILL: %s" % (namespace,
                                                                    Network.pids(namespace)))

    def destroy(self):
        for namespace in self.namespaces.values():
            try:
                self.kill_namespace(namespace)
            finally:
                ip("netns", "delete", namespace, check=False)
        for link in reversed(self.links):
            if os.path.exists("/sys/class/net/" + link):
                ip("link", "delete", link, check=False)
        self.namespaces = {}
        self.links = []


class Cluster:
    """munged, slurmctld and the slurmd of each node in the foreground, as children of this
    process. With a network, each slurmd runs in its node's namespace; without one, a single
    node runs on the loopback address."""

    def __init__(self, folder, network):
        self.folder = folder
        self.network = network
        self.daemons = {}
        self.host = socket.gethostname().split(".")[0]
        self.nodes = NODES if network else (self.host,)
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
        for node in self.nodes:
            self.start_node(node)
        self.wait_for(lambda: self.node_states() == ["idle"] * len(self.nodes),
                      "the nodes to become idle", 60)

    def start_node(self, node):
        command = ["slurmd", "-D", "-f", self.conf, "-N", node]
        if self.network:
            # Only the network is entered: 'ip netns exec' would also mount a /sys of its own,
            # without the cgroup folders that slurmd reads.
            command = ["nsenter", "--net=/run/netns/" + self.network.namespaces[node]] + command
        self.spawn("slurmd " + node, command)

    def kill_node(self, node):
        """The node is lost: every process of its namespace dies at once."""
        slurmd = self.daemons.pop("slurmd " + node)
        Network.kill_namespace(self.network.namespaces[node])
        slurmd.wait()

    def write_configuration(self):
        controller_port, node_port = free_ports(2)
        for name in ("state", "spool", "logs"):
            os.makedirs(os.path.join(self.folder, name))
        controller = self.network.controller if self.network else "127.0.0.1"
        logs = os.path.join(self.folder, "logs")
        lines = [
            "ClusterName=kinviewtest",
            "SlurmctldHost=%s(%s)" % (self.host, controller),
            "SlurmctldPort=%d" % controller_port,
            "SlurmdPort=%d" % node_port,
            "SlurmUser=root",
            "SlurmdUser=root",
            "AuthType=auth/munge",
            "CredType=cred/munge",
            "AuthInfo=socket=" + self.munge_socket,
            "StateSaveLocation=" + os.path.join(self.folder, "state"),
            "SlurmdSpoolDir=" + os.path.join(self.folder, "spool", "%n"),
            "SlurmctldPidFile=" + os.path.join(self.folder, "slurmctld.pid"),
            "SlurmdPidFile=" + os.path.join(self.folder, "slurmd-%n.pid"),
            "SlurmctldLogFile=" + os.path.join(logs, "slurmctld.log"),
            "SlurmdLogFile=" + os.path.join(logs, "slurmd-%n.log"),
            "ProctrackType=proctrack/linuxproc",
            "TaskPlugin=task/none",
            "JobAcctGatherType=jobacct_gather/none",
            "AccountingStorageType=accounting_storage/none",
            "JobCompType=jobcomp/none",
            "SelectType=select/cons_tres",
            "SelectTypeParameters=CR_Core",
            "SchedulerType=sched/backfill",
            "MpiDefault=none",
            # The nodes have what this file gives them (one CPU each), not what they find.
            "SlurmdParameters=config_overrides",
            # A node that answers again after it was lost serves again.
            "ReturnToService=2",
            "SlurmctldTimeout=30",
            # A lost node is found within seconds.
            "SlurmdTimeout=10",
            "MinJobAge=600",
        ]
        if self.network:
            for node in self.nodes:
                lines.append("NodeName=%s NodeAddr=%s CPUs=1 RealMemory=2048 State=UNKNOWN"
                             % (node, self.network.addresses[node]))
        else:
            lines.append("NodeName=%s NodeAddr=127.0.0.1 CPUs=2 RealMemory=2048 State=UNKNOWN"
                         % self.host)
        lines.append("PartitionName=test Nodes=%s Default=YES MaxTime=INFINITE State=UP"
                     % ",".join(self.nodes))
        with open(self.conf, "w") as out:
            out.write("\n".join(lines) + "\n")

    def spawn(self, name, command):
        with open(os.path.join(self.folder, name.replace(" ", "-") + ".out"), "ab") as log:
            self.daemons[name] = subprocess.Popen(
                command,
                stdin=subprocess.DEVNULL,
                stdout=log,
                stderr=subprocess.STDOUT,
                env=self.environment,
                preexec_fn=die_with_parent,
            )

    def wait_for(self, condition, what, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            for name, process in self.daemons.items():
                if process.poll() is not None:
                    raise TestFailure("%s exited with status %d while waiting for %s"
                                      % (name, process.returncode, what))
            result = condition()
            if result:
                return result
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

    def node_states(self, nodes=None):
        arguments = ["sinfo", "-h", "-N", "-o", "%T"]
        if nodes:
            arguments += ["-n", ",".join(nodes)]
        return self.command(arguments, check=False).stdout.split()

    def job_fields(self, job, field):
        shown = self.command(["scontrol", "-o", "show", "job", job], check=False).stdout
        return re.findall(r"\b%s=(\S+)" % field, shown)

    def job_state(self, job):
        return self.job_fields(job, "JobState")

    def wait_for_job(self, job, seconds):
        """Waits until every task of `job` has ended and returns their states."""
        final = {"COMPLETED", "FAILED", "CANCELLED", "TIMEOUT", "NODE_FAIL", "OUT_OF_MEMORY",
                 "BOOT_FAIL", "DEADLINE", "PREEMPTED"}

        def ended():
            states = self.job_state(job)
            return states if states and all(state in final for state in states) else None

        try:
            return self.wait_for(ended, "job %s to end" % job, seconds)
        except TestFailure as failure:
            raise TestFailure("%s: %s" % (failure, self.job_state(job)))

    def stop(self):
        # Jobs first, so that no job step outlives its slurmd.
        if "slurmctld" in self.daemons:
            self.command(["scancel", "--full", "--quiet", "--user=root"], check=False)
        for process in reversed(list(self.daemons.values())):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
        for process in reversed(list(self.daemons.values())):
            try:
                process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        self.daemons = {}

    def logs(self):
        text = []
        for folder, _, files in os.walk(self.folder):
            for name in sorted(files):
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


def index_seconds(database, result):
    start = time.monotonic()
    subprocess.run([PROGRAM, "-p", database, "--index", "-r", result], check=True, timeout=200)
    return time.monotonic() - start


def sized_database(folder):
    """A database whose unsharded run takes about UNSHARDED_SECONDS with this program: the work
    grows with the square of the pictures, so a small run gives the size."""
    probe_pictures = 3000
    probe = os.path.join(folder, "probe.json")
    with open(probe, "w") as out:
        out.write(hex_database(probe_pictures, 5, HASH_LENGTH))
    seconds = index_seconds(probe, os.path.join(folder, "probe.txt"))
    pictures = int(probe_pictures * math.sqrt(UNSHARDED_SECONDS / max(seconds, 0.01)))
    pictures = max(probe_pictures, min(pictures, 40000))
    os.remove(probe)
    os.remove(os.path.join(folder, "probe.txt"))
    database = os.path.join(folder, "pictures.json")
    with open(database, "w") as out:
        out.write(hex_database(pictures, 13, HASH_LENGTH))
    return database, pictures


def stop_kinview_on(namespace):
    """Stops (SIGSTOP) a kinview process of the namespace the moment it is seen, so that it
    cannot finish before its node is killed. Returns its shard ("K/N") and whether it was
    still running when stopped, or None."""
    for pid in Network.pids(namespace):
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as source:
                arguments = source.read().split(b"\0")
            if os.path.basename(arguments[0]) != b"kinview" or b"--shard" not in arguments:
                continue
            os.kill(pid, signal.SIGSTOP)
        except (OSError, IndexError):
            continue
        return arguments[arguments.index(b"--shard") + 1].decode(), stopped(pid)
    return None


def stopped(pid):
    """Whether the process stops on the SIGSTOP sent to it rather than ending first."""
    end = time.monotonic() + 5
    while time.monotonic() < end:
        try:
            with open("/proc/%d/stat" % pid) as source:
                state = source.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            return False
        if state in ("T", "t"):
            return True
        if state in ("Z", "X"):
            return False
        time.sleep(0.001)
    return False


def lose_node_while_shard_runs(cluster, array, parts):
    """Kills the lost node while its kinview runs, releases its requeued task and starts the
    node again. Returns the task that was lost."""
    namespace = cluster.network.namespaces[LOST_NODE]
    seen = None
    end = time.monotonic() + 120
    while seen is None and time.monotonic() < end:
        seen = stop_kinview_on(namespace)
        time.sleep(0.02)
    check(seen is not None, "no shard ran on %s within 120 s: %s" % (
        LOST_NODE, cluster.job_state(array)))
    cluster.kill_node(LOST_NODE)
    shard, mid_run = seen
    number = shard.split("/")[0]
    task = "%s_%s" % (array, number)
    left = sorted(name for name in os.listdir(parts)
                  if name == "part-" + number or name.startswith("part-%s." % number))
    if mid_run:
        # The attempt was cut off before its part was whole: what it leaves is its unfinished
        # file, which the merge must not take.
        check(len(left) == 1 and left[0].startswith("part-%s.attempt-" % number),
              "after the lost attempt of shard %s the parts folder holds %s" % (shard, left))
        print("killed %s while its kinview ran shard %s (task %s), which left %s of %d bytes"
              % (LOST_NODE, shard, task, left[0], os.path.getsize(os.path.join(parts, left[0]))))
    else:
        # Seen just as it ended: the task is lost after its part may have been written.
        print("killed %s as its kinview of shard %s (task %s) ended, which left %s"
              % (LOST_NODE, shard, task, left))

    # Slurm notices within SlurmdTimeout and requeues the task, held back for two minutes.
    lost = time.monotonic()

    cluster.wait_for(lambda: cluster.job_fields(task, "Restarts") == ["1"],
                     "task %s to be requeued" % task, 90)
    print("%s found lost and task %s requeued after %.1f s; node states %s" % (
        LOST_NODE, task, time.monotonic() - lost, cluster.node_states()))
    if cluster.job_state(task) == ["PENDING"]:
        cluster.command(["scontrol", "update", "jobid=" + task, "StartTime=now"], check=False)

    cluster.start_node(LOST_NODE)
    serving = (["idle"], ["allocated"], ["mixed"], ["completing"])
    cluster.wait_for(lambda: cluster.node_states([LOST_NODE]) in serving,
                     "%s to serve again" % LOST_NODE, 60)
    return task


def run_tests(cluster, folder):
    database, pictures = sized_database(folder)
    unsharded = os.path.join(folder, "unsharded.txt")
    seconds = index_seconds(database, unsharded)
    expected_lines = read(unsharded)
    check(expected_lines.count(b"\n") == pictures, "the unsharded run wrote no %d lines" % pictures)
    os.remove(unsharded)
    print("%d pictures of %d hex characters: the unsharded run took %.1f s, %d bytes"
          % (pictures, HASH_LENGTH, seconds, len(expected_lines)))

    # The result file already holds a line, which stays.
    result = os.path.join(folder, "result.txt")
    with open(result, "wb") as out:
        out.write(b"earlier line\n")
    started = time.monotonic()
    array, parts, merge = submit(cluster, SHARDS, database, result)
    lost_task = lose_node_while_shard_runs(cluster, array, parts) if cluster.network else None
    states = cluster.wait_for_job(merge, 180)
    check(states == ["COMPLETED"], "merge job ended %s" % states)
    check(cluster.job_state(array) == ["COMPLETED"] * SHARDS,
          "shards ended %s" % cluster.job_state(array))
    merged = read(result)
    check(merged == b"earlier line\n" + expected_lines,
          "the merged file differs from the unsharded run (%d bytes against %d)"
          % (len(merged), len(b"earlier line\n") + len(expected_lines)))
    check(not os.path.exists(parts), "the parts folder %s is still there" % parts)
    if lost_task:
        restarts = {task: cluster.job_fields("%s_%d" % (array, task), "Restarts")
                    for task in range(1, SHARDS + 1)}
        check(all(restarts[task] == (["1"] if "%s_%d" % (array, task) == lost_task else ["0"])
                  for task in restarts),
              "restarts of the tasks: %s (lost: %s)" % (restarts, lost_task))
        cluster.wait_for(lambda: cluster.node_states() == ["idle"] * len(NODES),
                         "every node to be idle after the run", 30)
        print("ok: %d shards on %d nodes, %s lost mid-run, merged in %.1f s equal the unsharded"
              " run; only task %s ran twice, again on %s"
              % (SHARDS, len(NODES), LOST_NODE, time.monotonic() - started, lost_task,
                 ",".join(cluster.job_fields(lost_task, "BatchHost"))))
    else:
        print("ok: %d shards merged equal the unsharded run" % SHARDS)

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


def remove_stale_folders():
    """Folders of earlier runs whose process is gone (killed outright)."""
    top = tempfile.gettempdir()
    for name in os.listdir(top):
        match = OWN_FOLDER.match(name)
        if match and not alive(int(match.group(1))):
            shutil.rmtree(os.path.join(top, name), ignore_errors=True)


def network_tools():
    """Why the three nodes' network cannot be made here, or None."""
    if shutil.which("ip", path=SEARCH_PATH) is None or shutil.which("nsenter") is None:
        return "no ip or nsenter here (Debian: iproute2, util-linux)"
    try:
        Network.remove_stale()
    except (NotAllowed, TestFailure) as failure:
        return str(failure)
    return None


def stop_on(signal_number, _frame):
    sys.exit("stopped by %s" % signal.Signals(signal_number).name)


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

    def out_of_time(*_):
        raise TestFailure("the test ran longer than %d s" % DEADLINE_SECONDS)

    signal.signal(signal.SIGALRM, out_of_time)
    signal.alarm(DEADLINE_SECONDS)
    # Stopped from outside (CTest, a user), the test still stops its daemons and jobs.
    for signal_number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(signal_number, stop_on)
    remove_stale_folders()
    folder = tempfile.mkdtemp(prefix="kinview-slurm-%d-" % os.getpid())
    os.chmod(folder, 0o755)  # munged refuses a socket below a folder that others can write
    network = cluster = None
    try:
        why_not = network_tools()
        if not why_not:
            network = Network()
            try:
                network.create()
            except NotAllowed as failure:
                network.destroy()
                network, why_not = None, str(failure)
        if why_not:
            print("the lost node is not tried, one node instead: ip netns: " + why_not)
        cluster = Cluster(folder, network)
        cluster.start()
        run_tests(cluster, folder)
        if why_not:
            print("skipped: the lost node needs network namespaces (ip netns): " + why_not)
            return SKIPPED
        return 0
    except (TestFailure, subprocess.SubprocessError, OSError) as failure:
        print("FAILED: %s" % failure)
        if cluster:
            print(cluster.logs())
        return 1
    finally:
        # The clean-up runs to its end: further signals wait.
        signal.alarm(0)
        for signal_number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            signal.signal(signal_number, signal.SIG_IGN)
        try:
            if cluster:
                cluster.stop()
        finally:
            if network:
                network.destroy()
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
