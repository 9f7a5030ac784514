#!/usr/bin/env python3
"""Runs Vaultora side by side with cp, rsync, zip and 7-Zip and prints one table of medians and ratios.

Started by bench/run.sh, which builds the release flavour first. Every contender of a pair runs in
turn (A B A B ...), one warm-up round is not counted, and each timed run writes into a path no run
used before: on ext4 recreating a tree where one was just deleted is several times slower than
writing a new one, which would favour whoever runs first. The page cache is warm (the corpus is
read once before each pair) and dirty data is flushed before each timed run, so one run's
write-back does not land on the next one's clock.

Every pair runs in two cache states (--cache-states). "cold": each output leaves the page cache
after its run, and before every incremental run the destination's metadata is dropped too (as root
the whole cache, then the source is read again; otherwise only the destination's file pages, and
the report says so), so a run pays for reading what it compares against. "warm": outputs and the
destination's metadata stay cached, as on a machine that backs up often. The archive pairs write
one file per run, which a cache state hardly changes: they run once, cold.

The default pairs (--only) are full, incremental, million, zip, restore and ziprestore, an estimated
40 to 55 minutes in full mode on two cores; share and ftp take about an hour between them and run only when
named. Each pair's elapsed time goes to stderr.

Vaultora runs as a user runs it: vaultora-cli, process start included, with a data folder of its
own and HOME/XDG folders inside the work folder.
"""
import argparse
import datetime
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

# The pairs (--only) and the archivers each one needs besides cp, rsync and find.
PAIRS = {"full": (), "incremental": (), "million": (), "zip": ("zip", "7zz"), "restore": (),
         "ziprestore": ("unzip", "7zz"), "share": (), "ftp": ()}
# The share and FTP pairs take about an hour between them: opt-in.
DEFAULT_PAIRS = ("full", "incremental", "million", "zip", "restore", "ziprestore")

# The Work column's note per cache state.
STATES = {"warm": "outputs cached", "cold": "outputs dropped"}

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
PASSWORD = "bench-password-1"

# Corpus sizes per mode: (files, folders, GiB) for the mixed corpus; (files, folders) for the small
# ones (the scaling pair runs the small kind at the "scale" count and at the full count; the million
# pair at the "million" count).
MODES = {
    "full": {"mixed": (20000, 400, 1.5), "small": (200000, 4000), "scale": (20000, 400), "million": (1000000, 20000),
             "rounds": 4, "warmup": 1},
    "quick": {"mixed": (2000, 60, 0.15), "small": (20000, 400), "scale": (2000, 40), "million": (100000, 2000),
              "rounds": 3, "warmup": 1},
    # Keeps the harness from rotting in CI: a table is made, its figures mean nothing.
    "tiny": {"mixed": (200, 10, 0.01), "small": (2000, 40), "scale": (200, 8), "million": (5000, 100), "rounds": 1,
             "warmup": 0},
}


def log(text):
    print(text, file=sys.stderr, flush=True)


def files_of(path):
    """A file itself, or every file below a folder."""
    if os.path.isfile(path):
        yield path
        return
    for root, _, files in os.walk(path):
        for name in files:
            yield os.path.join(root, name)


def warm(path):
    """Reads a file, or every file of a folder, once so all contenders start from a warm page
    cache."""
    for name in files_of(path):
        try:
            with open(name, "rb") as f:
                while f.read(1 << 20):
                    pass
        except OSError:
            pass


def evict(path):
    """Drops a finished output (a file or a folder) from the page cache. Once written back its
    pages are clean and free to go; kept, they fill memory until every later run pays for
    reclaiming it, by amounts that depend on the run's turn rather than on its work."""
    subprocess.run(["sync"], check=True)
    for name in files_of(path):
        try:
            fd = os.open(name, os.O_RDONLY | os.O_NOFOLLOW)
        except OSError:
            continue
        try:
            os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        finally:
            os.close(fd)


def walk_metadata(path):
    """Stats every entry below a folder once, which caches its inodes and directory entries but
    none of the file contents."""
    for root, dirs, files in os.walk(path):
        for name in dirs + files:
            try:
                os.lstat(os.path.join(root, name))
            except OSError:
                pass


def archive_in(dest):
    """The data.zip a one-archive backup left below dest."""
    for root, _, files in os.walk(dest):
        if "data.zip" in files:
            return os.path.join(root, "data.zip")
    sys.exit("bench: the backup made no data.zip")


def find_generator(explicit):
    candidates = [explicit, os.environ.get("GEN_CORPUS"),
                  os.path.join(REPO, "..", "shared", "bench", "gen_corpus.py"),
                  os.path.join(REPO, "..", "..", "shared", "bench", "gen_corpus.py"),
                  "/work/shared/bench/gen_corpus.py"]
    for candidate in candidates:
        if candidate and os.path.isfile(candidate):
            return os.path.abspath(candidate)
    sys.exit("bench: gen_corpus.py not found; pass --generator or set GEN_CORPUS")

SMB_USER = "vaultorabench"
SMB_PASSWORD = "bench-share-1"


class SmbServer:
    """A private smbd on a free loopback port with one share owned by a throwaway user (root only),
    the peer of the network-share pair."""

    def __init__(self, work):
        self.dir = os.path.join(work, "smbd")
        shutil.rmtree(self.dir, ignore_errors=True)
        for sub in ("private", "lock", "state", "cache", "run", "ncalrpc", "log", "share"):
            os.makedirs(os.path.join(self.dir, sub))
        os.chmod(self.dir, 0o755)
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            self.port = probe.getsockname()[1]
        self.conf = os.path.join(self.dir, "smb.conf")
        s = self.dir
        with open(self.conf, "w") as f:
            f.write("[global]\n  server role = standalone server\n  smb ports = %d\n  interfaces = 127.0.0.1\n"
                    "  bind interfaces only = yes\n  disable netbios = yes\n  private dir = %s/private\n"
                    "  lock directory = %s/lock\n  state directory = %s/state\n  cache directory = %s/cache\n"
                    "  pid directory = %s/run\n  ncalrpc dir = %s/ncalrpc\n  log file = %s/log/log.%%m\n"
                    "  passdb backend = tdbsam:%s/private/passdb.tdb\n  load printers = no\n  printing = bsd\n"
                    "  printcap name = /dev/null\n  disable spoolss = yes\n  server min protocol = SMB2_10\n"
                    "[share]\n  path = %s/share\n  read only = no\n  valid users = %s\n"
                    % ((self.port,) + (s,) * 9 + (SMB_USER,)))
        subprocess.run(["useradd", "-M", "-s", "/usr/sbin/nologin", SMB_USER], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        subprocess.run(["smbpasswd", "-c", self.conf, "-s", "-a", SMB_USER],
                       input=("%s\n%s\n" % (SMB_PASSWORD, SMB_PASSWORD)).encode(), check=True,
                       stdout=subprocess.DEVNULL)
        shutil.chown(os.path.join(s, "share"), SMB_USER, SMB_USER)
        # A session of its own: smbd signals its whole process group when it stops.
        self.process = subprocess.Popen(["smbd", "--foreground", "--no-process-group", "-s", self.conf],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            with socket.socket() as probe:
                if probe.connect_ex(("127.0.0.1", self.port)) == 0:
                    return
            time.sleep(0.1)
        self.stop()
        sys.exit("bench: smbd did not start")

    def folder(self, name):
        """A new folder on the share for one run: its URL and its path on this machine."""
        path = os.path.join(self.dir, "share", name)
        os.makedirs(path)
        shutil.chown(path, SMB_USER, SMB_USER)
        return "smb://127.0.0.1:%d/share/%s" % (self.port, name), path

    def stop(self):
        self.process.terminate()
        self.process.wait()
        try:
            with open(os.path.join(self.dir, "run", "samba-dcerpcd.pid")) as f:
                os.kill(int(f.read().strip()), 15)
        except (OSError, ValueError):
            pass


FTP_USER = "vaultoraftpbench"
FTP_PASSWORD = "bench-ftp-1"


def quoted(path):
    """A path as one word of an lftp command."""
    return '"' + path.replace("\\", "\\\\").replace('"', '\\"') + '"'


class FtpServer:
    """A private vsftpd on a free loopback port for a throwaway system user (root only), the peer
    of the FTP pair. The user is kept in its folder, which it sees as "/"."""

    def __init__(self, work):
        self.dir = os.path.join(work, "vsftpd")
        shutil.rmtree(self.dir, ignore_errors=True)
        self.root = os.path.join(self.dir, "root")
        os.makedirs(self.root)
        os.chmod(self.dir, 0o755)
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            self.port = probe.getsockname()[1]
        subprocess.run(["useradd", "-M", "-d", self.root, "-s", "/bin/bash", FTP_USER], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        subprocess.run(["usermod", "-d", self.root, FTP_USER], check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["chpasswd"], input=("%s:%s\n" % (FTP_USER, FTP_PASSWORD)).encode(), check=True)
        shutil.chown(self.root, FTP_USER, FTP_USER)
        os.makedirs("/var/run/vsftpd/empty", exist_ok=True)
        conf = os.path.join(self.dir, "vsftpd.conf")
        with open(conf, "w") as f:
            f.write("listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=%d\nbackground=NO\n"
                    "anonymous_enable=NO\nlocal_enable=YES\nwrite_enable=YES\nlocal_umask=022\npasv_enable=YES\n"
                    "pasv_min_port=31000\npasv_max_port=31099\npasv_address=127.0.0.1\npam_service_name=vsftpd\n"
                    "secure_chroot_dir=/var/run/vsftpd/empty\nlocal_root=%s\nseccomp_sandbox=NO\nisolate=NO\n"
                    "isolate_network=NO\nmax_per_ip=0\nxferlog_enable=NO\nchroot_local_user=YES\n"
                    "allow_writeable_chroot=YES\n" % (self.port, self.root))
        # A session of its own: the per-client processes go with the group.
        self.process = subprocess.Popen(["vsftpd", conf], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, start_new_session=True)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            with socket.socket() as probe:
                if probe.connect_ex(("127.0.0.1", self.port)) == 0:
                    return
            time.sleep(0.1)
        self.stop()
        sys.exit("bench: vsftpd did not start")

    def folder(self, name):
        """A new folder on the server for one run, and its path on this machine."""
        path = os.path.join(self.root, name)
        os.makedirs(path)
        shutil.chown(path, FTP_USER, FTP_USER)
        return path

    def stop(self):
        try:
            os.killpg(self.process.pid, 15)
        except OSError:
            pass
        self.process.wait()


class Bench:
    def __init__(self, args):
        self.args = args
        self.mode = MODES[args.mode]
        self.rounds = args.rounds or self.mode["rounds"]
        self.warmup = self.mode["warmup"] if args.warmup is None else args.warmup
        self.work = os.path.abspath(args.work)
        self.cli = os.path.abspath(args.cli)
        self.generator = find_generator(args.generator)
        self.runs = os.path.join(self.work, "runs")
        self.serial = 0
        self.loads = [os.getloadavg()]
        self.results = {}  # key -> list of (seconds, max RSS KiB)
        self.sizes = {}  # key -> list of archive bytes
        self.garbage = []  # outputs of the pair under way
        self.states = args.cache_states.split(",")
        self.state = "cold"
        self.memory_checks = []  # (what, max RSS KiB, wall seconds) of the runs under /usr/bin/time -v
        self.metadata_note = None  # why the cold state could not drop the destination's metadata
        shutil.rmtree(self.runs, ignore_errors=True)
        os.makedirs(self.runs)
        self.password_file = os.path.join(self.work, "password.txt")
        with open(self.password_file, "w") as f:
            f.write(PASSWORD + "\n")

    # ---- helpers ----

    def fresh(self, label):
        """A path no run has used before."""
        self.serial += 1
        return os.path.join(self.runs, "%05d-%s" % (self.serial, label))

    def corpus(self, kind, files, dirs, gib=None):
        name = "%s-%d-%d" % (kind, files, dirs) + ("-%g" % gib if gib is not None else "")
        path = os.path.join(self.work, "corpora", name)
        if not os.path.isdir(path):
            tmp = path + ".tmp"
            shutil.rmtree(tmp, ignore_errors=True)
            cmd = [sys.executable, self.generator, "--kind", kind, "--out", tmp, "--files", str(files),
                   "--dirs", str(dirs)]
            if gib is not None:
                cmd += ["--total-gib", str(gib)]
            log("bench: generating corpus %s" % name)
            subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
            os.rename(tmp, path)
        return path

    warm = staticmethod(warm)

    def env(self, home):
        env = dict(os.environ)
        env.update(HOME=home, XDG_CACHE_HOME=os.path.join(home, ".cache"),
                   XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                   XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_STATE_HOME=os.path.join(home, ".local", "state"))
        os.makedirs(home, exist_ok=True)
        return env

    def run(self, argv, cwd=None, env=None):
        """Runs an untimed preparation step."""
        done = subprocess.run(argv, cwd=cwd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if done.returncode != 0:
            sys.exit("bench: %s failed (%d): %s" % (" ".join(argv), done.returncode, done.stderr.decode()[-2000:]))

    def timed(self, key, argv, cwd=None, env=None, stdout=None):
        """One timed run: wall seconds and the largest resident set of the process tree."""
        subprocess.run(["sync"], check=True)
        with tempfile.NamedTemporaryFile(dir=self.work, prefix="time-", delete=False) as f:
            out = f.name
        sink = open(stdout, "wb") if stdout else subprocess.DEVNULL
        start = time.monotonic()
        done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", out] + argv, cwd=cwd, env=env, stdout=sink,
                              stderr=subprocess.PIPE)
        seconds = time.monotonic() - start
        if stdout:
            sink.close()
        with open(out) as f:
            lines = [line for line in f.read().split("\n") if line.strip()]
        os.remove(out)
        if done.returncode != 0:
            sys.exit("bench: %s failed (%d): %s" % (" ".join(argv), done.returncode, done.stderr.decode()[-2000:]))
        rss = int(lines[-1])
        self.record(key, seconds, rss)
        return seconds

    def at(self, key):
        """A result key with the cache state it was measured in."""
        return "%s@%s" % (key, self.state)

    def each_state(self):
        """Sets every requested cache state in turn; the pairs that run once run cold."""
        for state in self.states:
            # The outputs the last state left cached go first: otherwise the next state's runs
            # pay for reclaiming them, by amounts that depend on their turn.
            for path in self.garbage:
                self.evict(path)
            self.state = state
            log("bench: cache state %s (%s)" % (state, STATES[state]))
            yield state
        self.state = "cold"

    def time_verbose(self, argv, env=None):
        """An untimed run under /usr/bin/time -v: its largest resident set (KiB) and its wall time
        (seconds) as time reports them."""
        subprocess.run(["sync"], check=True)
        with tempfile.NamedTemporaryFile(dir=self.work, prefix="time-", delete=False) as f:
            out = f.name
        done = subprocess.run(["/usr/bin/time", "-v", "-o", out] + argv, env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE)
        with open(out) as f:
            text = f.read()
        os.remove(out)
        if done.returncode != 0:
            sys.exit("bench: %s failed (%d): %s" % (" ".join(argv), done.returncode, done.stderr.decode()[-2000:]))
        rss = wall = None
        for line in text.split("\n"):
            line = line.strip()
            if line.startswith("Maximum resident set size (kbytes):"):
                rss = int(line.rsplit(":", 1)[1])
            elif line.startswith("Elapsed (wall clock) time"):
                # "h:mm:ss or m:ss", seconds with a fraction
                wall = 0.0
                for part in line.rsplit(": ", 1)[1].split(":"):
                    wall = wall * 60 + float(part)
        if rss is None or wall is None:
            sys.exit("bench: /usr/bin/time -v reported no resident set or wall time: %s" % text[-2000:])
        return rss, wall

    def record(self, key, seconds, rss):
        self.results.setdefault(self.at(key), []).append((seconds, rss))

    def counted(self, round_index):
        return round_index >= self.warmup

    def alternate(self, title, steps):
        """Runs the steps in turn for every round; a step is fn(counted) and records its own result."""
        total = self.warmup + self.rounds
        for r in range(total):
            counted = self.counted(r)
            log("bench: %s, round %d/%d%s, load %.2f" % (title, r + 1, total, "" if counted else " (warm-up)",
                                                         os.getloadavg()[0]))
            for step in steps:
                step(counted)
        self.loads.append(os.getloadavg())

    def drop(self, key):
        """Forgets the warm-up round's figures of a key."""
        values = self.results.get(self.at(key), [])
        if values:
            values.pop()

    def cli_new(self, data, name, source, dest, *options):
        env = self.env(os.path.join(data, "home"))
        os.makedirs(dest, exist_ok=True)
        self.run([self.cli, "--data-dir", os.path.join(data, "data"), "new", name, "--source", source, "--to", dest]
                 + list(options), env=env)
        return env

    def cli_args(self, data, *args):
        return [self.cli, "--data-dir", os.path.join(data, "data")] + list(args)

    # ---- the pairs ----

    def full_backup(self, mixed):
        """Full plain backup of the mixed corpus against cp -a and rsync -a into an empty folder."""
        self.warm(mixed)

        def ours(counted):
            data = self.fresh("ours-full")
            dest = os.path.join(data, "dest")
            env = self.cli_new(data, "Bench", mixed, dest, "--type", "full")
            self.timed("full/ours", self.cli_args(data, "backup", "Bench"), env=env)
            self.keep_or_remove("full/ours", counted, data)

        def cp(counted):
            dest = self.fresh("cp-full")
            self.timed("full/cp", ["cp", "-a", mixed, dest])
            self.keep_or_remove("full/cp", counted, dest)

        def rsync(counted):
            dest = self.fresh("rsync-full")
            self.timed("full/rsync", ["rsync", "-a", mixed + "/", dest + "/"])
            self.keep_or_remove("full/rsync", counted, dest)

        for state in self.each_state():
            self.alternate("full backup (%s)" % state, [ours, cp, rsync])

    def keep_or_remove(self, key, counted, path):
        """Outputs stay until a pair ends: ext4 without a journal skips inodes freed in the last
        minutes when it allocates new ones, so a deletion would slow down whoever writes next."""
        if not counted:
            self.drop(key)
        if self.state == "cold":
            self.evict(path)
        self.garbage.append(path)
        free = shutil.disk_usage(self.work).free
        if free < 8 * 2**30:
            self.collect()

    evict = staticmethod(evict)

    def output_step(self, key, label, argv_for, env=None):
        """A step that runs argv_for(out) timed into a fresh output folder out, which stays until
        the pair ends."""
        def step(counted):
            out = self.fresh(label)
            self.timed(key, argv_for(out), env=env)
            self.keep_or_remove(key, counted, out)
        return step

    def can_drop_caches(self):
        """Whether the cold state may drop the whole page cache. Tiny mode never does: CTest runs it
        beside other tests, which would all start cold again."""
        if self.args.mode == "tiny":
            return False, "tiny mode"
        if os.geteuid() != 0 or not os.access("/proc/sys/vm/drop_caches", os.W_OK):
            return False, "not root"
        return True, None

    def cool(self, outputs, source, contents=False):
        """Before an incremental run in the cold state: drops what the run compares against from
        the cache (the destination's metadata), then caches the source's metadata again, as a
        user's source would be after browsing it: that is all a no-change run reads, and reading
        every file again after each of some thirty drops would take most of the hour.
        contents=True reads the files too."""
        if self.state != "cold":
            return
        can, why = self.can_drop_caches()
        if can:
            subprocess.run(["sync"], check=True)
            with open("/proc/sys/vm/drop_caches", "w") as f:
                f.write("3\n")
            if contents:
                self.warm(source)
            else:
                walk_metadata(source)
            return
        if self.metadata_note is None:
            self.metadata_note = why
            log("bench: cold incremental runs evict only the destination's file pages (%s): its metadata "
                "could not be dropped" % why)
        for path in outputs:
            self.evict(path)

    def collect(self):
        for path in self.garbage:
            shutil.rmtree(path, ignore_errors=True)
        self.garbage.clear()

    def incremental(self, small, scale):
        """No-change and 1 % changed incremental runs over the small corpus, and the scaling pair."""
        jobs = {}
        for label, source in (("small", small), ("scale", scale)):
            self.warm(source)
            data = self.fresh("ours-incr-" + label)
            dest = os.path.join(data, "dest")
            # No periodic full copy: every timed run must be the incremental one it claims to be.
            env = self.cli_new(data, "Bench", source, dest, "--type", "incremental", "--full-every", "1000")
            log("bench: first backup of %s (not timed)" % source)
            self.run(self.cli_args(data, "backup", "Bench"), env=env)
            jobs[label] = (data, env)
        mirror = self.fresh("rsync-incr")
        log("bench: first rsync of %s (not timed)" % small)
        self.run(["rsync", "-a", small + "/", mirror + "/"])

        sources = {"small": small, "scale": scale}

        def ours(key, label):
            def step(counted):
                data, env = jobs[label]
                # Two runs within one second would make the program wait for a new restore point name.
                time.sleep(1.05)
                self.cool([data], sources[label])
                self.timed(key, self.cli_args(data, "backup", "Bench"), env=env)
                if not counted:
                    self.drop(key)
            return step

        def rsync(key):
            def step(counted):
                self.cool([mirror], small)
                self.timed(key, ["rsync", "-a", small + "/", mirror + "/"])
                if not counted:
                    self.drop(key)
            return step

        def find(counted):
            self.cool([], small)
            self.timed("nochange/find", ["find", small, "-printf", "%T@ %s %p\\n"])
            if not counted:
                self.drop("nochange/find")

        # The same 1 % of the files gets a new last-write time before every round.
        names = sorted(os.path.join(root, n) for root, _, files in os.walk(small) for n in files)
        changed = names[::100]
        stamp = [int(time.time()) - 100000]

        def touch(counted):
            stamp[0] += 10
            for path in changed:
                os.utime(path, (stamp[0], stamp[0]))

        for state in self.each_state():
            self.alternate("no-change incremental (%s)" % state,
                           [ours("nochange/ours", "small"), rsync("nochange/rsync"), find])
            self.alternate("scaling (%s)" % state,
                           [ours("scale/ours-small", "scale"), ours("scale/ours-large", "small")])
            self.alternate("1 %% changed incremental (%s)" % state,
                           [touch, ours("changed/ours", "small"), rsync("changed/rsync")])
        self.garbage.append(mirror)
        self.garbage.extend(data for data, _ in jobs.values())

    def million(self, source):
        """No-change incremental runs over the million-file corpus B, ours alone: the table sets
        them against ours at corpus B's size, so no other contender runs. Its first (full) backup
        and the first no-change run after it also run under /usr/bin/time -v, the memory check."""
        label = format(self.mode["million"][0], ",")
        self.warm(source)
        data = self.fresh("ours-million")
        dest = os.path.join(data, "dest")
        env = self.cli_new(data, "Bench", source, dest, "--type", "incremental", "--full-every", "1000")
        log("bench: first backup of %s under /usr/bin/time -v (not timed)" % source)
        self.memory_checks.append(("full backup of %s files" % label,)
                                  + self.time_verbose(self.cli_args(data, "backup", "Bench"), env=env))
        time.sleep(1.05)
        log("bench: no-change run of %s under /usr/bin/time -v (not timed)" % source)
        self.memory_checks.append(("no-change run after it",)
                                  + self.time_verbose(self.cli_args(data, "backup", "Bench"), env=env))

        def ours(counted):
            time.sleep(1.05)
            # Reading a million files' contents before each run would take most of the hour; a
            # no-change run reads only their metadata.
            self.cool([data], source, contents=False)
            self.timed("million/ours", self.cli_args(data, "backup", "Bench"), env=env)
            if not counted:
                self.drop("million/ours")

        for state in self.each_state():
            if state == "warm":
                walk_metadata(source)
            self.alternate("no-change incremental, %s files (%s)" % (label, state), [ours])
        self.garbage.append(data)

    def archives(self, mixed):
        """One ZIP per run at the fastest level, plain and AES-256, against zip and 7-Zip, and at the
        normal level against zip -6."""
        self.warm(mixed)

        def ours(key, level, *options):
            def step(counted):
                data = self.fresh("ours-zip")
                dest = os.path.join(data, "dest")
                env = self.cli_new(data, "Bench", mixed, dest, "--type", "full", "--zip", "--level", level, *options)
                self.timed(key, self.cli_args(data, "backup", "Bench"), env=env)
                self.size(key, counted, os.path.getsize(archive_in(dest)))
                self.keep_or_remove(key, counted, data)
            return step

        def tool(key, argv_for):
            def step(counted):
                folder = self.fresh(key.replace("/", "-"))
                os.makedirs(folder)
                archive = os.path.join(folder, "out.zip")
                self.timed(key, argv_for(archive), cwd=mixed)
                self.size(key, counted, os.path.getsize(archive))
                self.keep_or_remove(key, counted, folder)
            return step

        self.alternate("ZIP, fastest", [
            ours("zip/ours", "fastest"),
            tool("zip/zip", lambda a: ["zip", "-q", "-r", "-1", a, "."]),
            tool("zip/7z", lambda a: ["7zz", "a", "-bd", "-bb0", "-tzip", "-mx1", a, "."]),
        ])
        self.alternate("ZIP, AES-256", [
            ours("aes/ours", "fastest", "--encrypt", "aes256", "--password-file", self.password_file),
            tool("aes/7z", lambda a: ["7zz", "a", "-bd", "-bb0", "-tzip", "-mem=AES256", "-mx1", "-p" + PASSWORD, a,
                                      "."]),
        ])
        self.alternate("ZIP, normal", [
            ours("zipnormal/ours", "normal"),
            tool("zipnormal/zip", lambda a: ["zip", "-q", "-r", "-6", a, "."]),
        ])

    def size(self, key, counted, size):
        if counted:
            self.sizes.setdefault(self.at(key), []).append(size)

    def restore(self, mixed):
        """Restore of the latest restore point of a plain full backup against cp -a back."""
        data = self.fresh("ours-restore")
        dest = os.path.join(data, "dest")
        env = self.cli_new(data, "Bench", mixed, dest, "--type", "full")
        log("bench: backup to restore from (not timed)")
        self.run(self.cli_args(data, "backup", "Bench"), env=env)
        point = None
        for root, dirs, _ in os.walk(dest):
            if os.path.basename(mixed) in dirs:
                point = os.path.join(root, os.path.basename(mixed))
                break
        if not point:
            sys.exit("bench: the backup holds no copy of the corpus")
        self.warm(point)

        ours = self.output_step("restore/ours", "ours-restored",
                                lambda out: self.cli_args(data, "restore", "Bench", "--to", out, "--latest"), env)
        cp = self.output_step("restore/cp", "cp-restored", lambda out: ["cp", "-a", point, out])
        for state in self.each_state():
            self.alternate("restore latest (%s)" % state, [ours, cp])
        self.garbage.append(data)

    def zip_restore(self, mixed):
        """Restore of a ZIP restore point (fastest level) against unzip and 7z x of the same data.zip."""
        data = self.fresh("ours-ziprestore")
        dest = os.path.join(data, "dest")
        env = self.cli_new(data, "Bench", mixed, dest, "--type", "full", "--zip", "--level", "fastest")
        log("bench: ZIP backup to restore from (not timed)")
        self.run(self.cli_args(data, "backup", "Bench"), env=env)
        archive = archive_in(dest)
        self.warm(archive)

        ours = self.output_step("ziprestore/ours", "ours-unzipped",
                                lambda out: self.cli_args(data, "restore", "Bench", "--to", out, "--latest"), env)
        unzip = self.output_step("ziprestore/unzip", "unzip-unzipped", lambda out: ["unzip", "-q", archive, "-d", out])
        sevenzip = self.output_step("ziprestore/7z", "7z-unzipped",
                                    lambda out: ["7zz", "x", "-bd", "-bb0", "-o" + out, archive])

        for state in self.each_state():
            self.alternate("ZIP restore (%s)" % state, [ours, unzip, sevenzip])
        self.garbage.append(data)

    def share(self, mixed):
        """Full plain backup of corpus A to a share of smbd on loopback against smbclient's recursive
        mput of the same tree, and the restore of that backup against the recursive mget."""
        server = SmbServer(self.work)
        credentials = os.path.join(self.work, "share-password.txt")
        with open(credentials, "w") as f:
            f.write(SMB_PASSWORD + "\n")
        auth = os.path.join(self.work, "smbclient-auth.txt")
        with open(auth, "w") as f:
            f.write("username = %s\npassword = %s\n" % (SMB_USER, SMB_PASSWORD))
        os.chmod(auth, 0o600)
        name = os.path.basename(mixed)
        self.warm(mixed)
        restore_data = {}

        def ours(counted):
            data = self.fresh("ours-share")
            url, _ = server.folder(os.path.basename(data))
            env = self.env(os.path.join(data, "home"))
            self.run([self.cli, "--data-dir", os.path.join(data, "data"), "new", "Bench", "--source", mixed, "--to",
                      url, "--type", "full", "--user", SMB_USER, "--share-password-file", credentials], env=env)
            self.timed("share/ours", self.cli_args(data, "backup", "Bench"), env=env)
            if not counted:
                self.drop("share/ours")
            restore_data.update(data=data, env=env)

        def smbclient(counted):
            _, path = server.folder(os.path.basename(self.fresh("smbclient-share")))
            remote = os.path.basename(path)
            self.timed("share/smbclient", ["smbclient", "//127.0.0.1/share", "-p", str(server.port), "-A", auth,
                                           "-D", remote, "-c", "prompt off; recurse on; mkdir %s; cd %s; lcd %s; "
                                           "mput *" % (name, name, mixed)])
            if not counted:
                self.drop("share/smbclient")

        def ours_restore(counted):
            out = self.fresh("ours-share-restored")
            self.timed("share-restore/ours", self.cli_args(restore_data["data"], "restore", "Bench", "--to", out,
                                                           "--latest"), env=restore_data["env"])
            self.keep_or_remove("share-restore/ours", counted, out)

        def smbclient_restore(counted):
            out = self.fresh("smbclient-share-restored")
            os.makedirs(out)
            self.timed("share-restore/smbclient", ["smbclient", "//127.0.0.1/share", "-p", str(server.port), "-A",
                                                   auth, "-D", restore_data["remote"], "-c",
                                                   "prompt off; recurse on; lcd %s; mget *" % out])
            self.keep_or_remove("share-restore/smbclient", counted, out)

        try:
            self.alternate("full backup to a share", [ours, smbclient])
            # The restore reads the last backup of ours; smbclient reads the same folder.
            share_root = os.path.join(server.dir, "share", os.path.basename(restore_data["data"]))
            point = None
            for root, dirs, _ in os.walk(share_root):
                if name in dirs:
                    point = os.path.join(root, name)
                    break
            if not point:
                sys.exit("bench: the share holds no copy of the corpus")
            restore_data["remote"] = os.path.relpath(point, os.path.join(server.dir, "share"))
            self.alternate("restore from a share", [ours_restore, smbclient_restore])
        finally:
            server.stop()
            shutil.rmtree(server.dir, ignore_errors=True)

    def ftp(self, mixed):
        """Full plain backup of corpus A to vsftpd on loopback against lftp's mirror -R over one
        connection, and the restore of that backup against mirror."""
        server = FtpServer(self.work)
        secret = os.path.join(self.work, "ftp-password.txt")
        with open(secret, "w") as f:
            f.write(FTP_PASSWORD + "\n")
        os.chmod(secret, 0o600)
        # lftp takes the password from .netrc, not from its arguments.
        lftp_home = os.path.join(self.work, "lftp-home")
        os.makedirs(lftp_home, exist_ok=True)
        with open(os.path.join(lftp_home, ".netrc"), "w") as f:
            f.write("machine 127.0.0.1 login %s password %s\n" % (FTP_USER, FTP_PASSWORD))
        os.chmod(os.path.join(lftp_home, ".netrc"), 0o600)
        lftp_env = dict(os.environ, HOME=lftp_home)
        name = os.path.basename(mixed)
        self.warm(mixed)
        restore_data = {}

        def lftp(script):
            return ["lftp", "-p", str(server.port), "-e",
                    "set ftp:ssl-allow no; set net:max-retries 2; set mirror:parallel-transfer-count 1; "
                    + script + "; quit", "127.0.0.1"]

        def ours(counted):
            data = self.fresh("ours-ftp")
            folder = os.path.basename(server.folder(os.path.basename(data)))
            env = self.env(os.path.join(data, "home"))
            self.run(self.cli_args(data, "ftp-account", "add", "Bench", "--host", "127.0.0.1", "--port",
                                   str(server.port), "--user", FTP_USER, "--password-file", secret), env=env)
            self.run(self.cli_args(data, "new", "Bench", "--source", mixed, "--to", "ftp://Bench/" + folder,
                                   "--type", "full"), env=env)
            self.timed("ftp/ours", self.cli_args(data, "backup", "Bench"), env=env)
            if not counted:
                self.drop("ftp/ours")
            restore_data.update(data=data, env=env, folder=folder)

        def mirror_up(counted):
            folder = os.path.basename(server.folder(os.path.basename(self.fresh("lftp-ftp"))))
            target = quoted("/%s/%s" % (folder, name))
            self.timed("ftp/lftp", lftp("mirror -R %s %s" % (quoted(mixed), target)), env=lftp_env)
            if not counted:
                self.drop("ftp/lftp")

        def ours_restore(counted):
            out = self.fresh("ours-ftp-restored")
            self.timed("ftp-restore/ours", self.cli_args(restore_data["data"], "restore", "Bench", "--to", out,
                                                         "--latest"), env=restore_data["env"])
            self.keep_or_remove("ftp-restore/ours", counted, out)

        def mirror_down(counted):
            out = self.fresh("lftp-ftp-restored")
            os.makedirs(out)
            self.timed("ftp-restore/lftp", lftp("mirror %s %s" % (quoted("/" + restore_data["remote"]), quoted(out))),
                       env=lftp_env)
            self.keep_or_remove("ftp-restore/lftp", counted, out)

        try:
            probe = self.fresh("ftp-probe")
            if subprocess.run(self.cli_args(probe, "ftp-account", "list"), env=self.env(os.path.join(probe, "home")),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
                log("bench: no ftp pair (this vaultora-cli has no ftp-account command)")
                return
            self.alternate("full backup to FTP", [ours, mirror_up])
            # The restore reads the last backup of ours; lftp reads the same folder.
            ftp_root = os.path.join(server.root, restore_data["folder"])
            point = None
            for root, dirs, _ in os.walk(ftp_root):
                if name in dirs:
                    point = os.path.join(root, name)
                    break
            if not point:
                sys.exit("bench: the FTP server holds no copy of the corpus")
            restore_data["remote"] = os.path.relpath(point, server.root)
            self.alternate("restore from FTP", [ours_restore, mirror_down])
        finally:
            server.stop()
            shutil.rmtree(server.dir, ignore_errors=True)

    # ---- the table ----

    def median(self, key, what=0):
        values = [v[what] for v in self.results.get(key, [])]
        return statistics.median(values) if values else float("nan")

    def median_size(self, key):
        values = self.sizes.get(key, [])
        return statistics.median(values) if values else float("nan")

    def table(self):
        rows = []

        def row(work, ours, other, other_name, goal, limit, unit="s"):
            ratio = ours / other if other else float("nan")
            met = "yes" if ratio <= limit else "no"
            fmt = "%.2f" if unit == "s" else "%.0f"
            rows.append((work, (fmt % ours) + " " + unit, other_name, (fmt % other) + " " + unit, "%.2f" % ratio,
                         goal, met if ratio == ratio else ""))

        def memory(work, kib, other_name, other_kib, limit_mib):
            mib, other_mib = kib / 1024, other_kib / 1024
            ratio = "%.2f" % (mib / other_mib) if other_mib else ""
            rows.append((work, "%.0f MiB" % mib, other_name, "%.0f MiB" % other_mib, ratio, "≤ %d MiB" % limit_mib,
                         "yes" if mib <= limit_mib else "no"))

        def states_of(key):
            """The cache states a key was measured in, in the order they ran, with a median and a
            size median for that state and the note for the Work column."""
            for state in self.states + [s for s in STATES if s not in self.states]:
                if "%s@%s" % (key, state) in self.results:
                    yield ((lambda k, what=0, state=state: self.median("%s@%s" % (k, state), what)),
                           (lambda k, state=state: self.median_size("%s@%s" % (k, state)) / 2**20),
                           " (%s)" % STATES[state])

        small_files = self.mode["small"][0]
        scale_files = self.mode["scale"][0]
        for m, _, note in states_of("full/ours"):
            row("full plain backup, corpus A" + note, m("full/ours"), m("full/cp"), "cp -a", "≤ 1.0", 1.0)
            row("full plain backup, corpus A" + note, m("full/ours"), m("full/rsync"), "rsync -a", "", float("inf"))
        for m, _, note in states_of("nochange/ours"):
            row("no-change incremental, corpus B" + note, m("nochange/ours"), m("nochange/rsync"), "rsync -a",
                "≤ 0.5", 0.5)
            row("no-change incremental, corpus B" + note, m("nochange/ours"), m("nochange/find"), "find stat walk",
                "≤ 1.3", 1.3)
            row("1 % changed incremental, corpus B" + note, m("changed/ours"), m("changed/rsync"), "rsync -a",
                "≤ 0.7", 0.7)
        for m, size, note in states_of("zip/ours"):
            row("ZIP fastest, corpus A" + note, m("zip/ours"), m("zip/zip"), "zip -r -1", "≤ 0.6", 0.6)
            row("ZIP fastest, corpus A" + note, m("zip/ours"), m("zip/7z"), "7z -tzip -mx1", "", float("inf"))
            row("ZIP fastest, size", size("zip/ours"), size("zip/zip"), "zip -r -1", "≤ 1.02", 1.02, "MiB")
            row("ZIP fastest, size", size("zip/ours"), size("zip/7z"), "7z -tzip -mx1", "", float("inf"), "MiB")
            row("AES-256 ZIP, corpus A" + note, m("aes/ours"), m("aes/7z"), "7z -tzip -mem=AES256 -mx1", "≤ 0.45",
                0.45)
            row("ZIP normal, corpus A" + note, m("zipnormal/ours"), m("zipnormal/zip"), "zip -r -6", "≤ 0.5", 0.5)
            row("ZIP normal, size", size("zipnormal/ours"), size("zipnormal/zip"), "zip -r -6", "≤ 1.0", 1.0, "MiB")
        for m, _, note in states_of("restore/ours"):
            row("restore latest, corpus A" + note, m("restore/ours"), m("restore/cp"), "cp -a back", "≤ 1.0", 1.0)
        for m, _, note in states_of("ziprestore/ours"):
            row("restore of a ZIP point (fastest), corpus A" + note, m("ziprestore/ours"), m("ziprestore/unzip"),
                "unzip", "≤ 0.6", 0.6)
            row("restore of a ZIP point (fastest), corpus A" + note, m("ziprestore/ours"), m("ziprestore/7z"),
                "7z x", "≤ 1.0", 1.0)
        for m, _, note in states_of("share/ours"):
            row("full plain backup to an SMB share, corpus A" + note, m("share/ours"), m("share/smbclient"),
                "smbclient mput", "≤ 1.0", 1.0)
            row("restore from an SMB share, corpus A" + note, m("share-restore/ours"), m("share-restore/smbclient"),
                "smbclient mget", "≤ 1.0", 1.0)
        for m, _, note in states_of("ftp/ours"):
            row("full plain backup to FTP, corpus A" + note, m("ftp/ours"), m("ftp/lftp"), "lftp mirror -R", "≤ 1.0",
                1.0)
            row("restore from FTP, corpus A" + note, m("ftp-restore/ours"), m("ftp-restore/lftp"), "lftp mirror",
                "≤ 1.0", 1.0)
        for m, _, note in states_of("nochange/ours"):
            memory("peak memory, no-change run, corpus B" + note, m("nochange/ours", 1), "rsync -a",
                   m("nochange/rsync", 1), 64)
        million = format(self.mode["million"][0], ",")
        same = "the same at %s files" % format(small_files, ",")
        for m, _, note in states_of("million/ours"):
            # Against ours over corpus B in the same state; without the incremental pair the ratio is nan.
            row("no-change incremental, %s files%s" % (million, note), m("million/ours"), m("nochange/ours"), same,
                "≤ 5.5", 5.5)
            memory("peak memory, no-change run, %s files%s" % (million, note), m("million/ours", 1), same,
                   m("nochange/ours", 1), 256)
        for what, kib, wall in self.memory_checks:
            # Reported, not held to a goal: the no-change run's peak has its own row above.
            rows.append(("memory check, %s, /usr/bin/time -v" % what, "%.0f MiB" % (kib / 1024), "wall time",
                         "%.1f s" % wall, "", "", ""))
        for m, _, note in states_of("scale/ours-large"):
            small_s, large_s = m("scale/ours-small"), m("scale/ours-large")
            rows.append(("scaling, no-change run, %d → %d files%s" % (scale_files, small_files, note),
                         "%.2f s" % large_s, "the same at %d files" % scale_files, "%.2f s" % small_s,
                         "%.2f" % (large_s / small_s), "≤ 10.5", "yes" if large_s / small_s <= 10.5 else "no"))
        return rows

    def states_line(self):
        """How the cache states were made, for the report."""
        parts = []
        if "warm" in self.states:
            parts.append("Outputs cached: outputs and the destination's metadata stay in the page cache.")
        if "cold" in self.states:
            can, why = self.can_drop_caches()
            if can:
                how = "the whole page cache is dropped (sync, drop_caches 3) and the source's metadata read again"
            else:
                how = ("only the destination's file pages are evicted (fadvise; %s): its metadata could not be "
                       "dropped" % why)
            parts.append("Outputs dropped: every output leaves the page cache after its run; before every "
                         "incremental run %s." % how)
        parts.append("Archive rows (one output file per run) run once, outputs dropped.")
        return " ".join(parts)

    def report(self, started):
        rows = self.table()
        mem_gib = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES") / 2**30
        mixed, small, scale = self.mode["mixed"], self.mode["small"], self.mode["scale"]
        head = ["Work", "Vaultora", "Against", "Its figure", "Ratio", "Goal", "Met"]
        lines = [
            "# Vaultora benchmark, %s mode" % self.args.mode,
            "",
            "%s on %s: %d cores, %.1f GiB memory; %s." % (
                started.strftime("%Y-%m-%d %H:%M"), socket.gethostname(), os.cpu_count(), mem_gib,
                "median of %d rounds after %d warm-up round(s), contenders alternating" % (self.rounds, self.warmup)),
            "Corpus A: %d files in %d folders, %.2f GiB, half compressible; corpus B: %d files of 0–4 KiB in %d "
            "folders; scaling: %d and %d small files." % (mixed[0], mixed[1], mixed[2], small[0], small[1], scale[0],
                                                          small[0]),
            "Load average (1 min) during the run: %s." % ", ".join("%.2f" % l[0] for l in self.loads),
            self.states_line(),
            "",
            "| " + " | ".join(head) + " |",
            "|" + "|".join("---" for _ in head) + "|",
        ]
        for r in rows:
            lines.append("| " + " | ".join(r) + " |")
        lines.append("")
        lines.append("Medians of every timed command (seconds; max RSS):")
        lines.append("")
        lines += timed_lines(self.results)
        text = "\n".join(lines) + "\n"
        write_results(text, self.args, started, "", "bench")

    def pair(self, name, fn, *args):
        """Runs one pair and logs its elapsed time, to keep the full run's length in view."""
        start = time.monotonic()
        fn(*args)
        log("bench: %s pair took %.0f s" % (name, time.monotonic() - start))

    def main(self):
        started = datetime.datetime.now()
        pairs = self.args.pairs
        mixed_files, mixed_dirs, mixed_gib = self.mode["mixed"]
        if set(pairs) - {"incremental", "million"}:
            mixed = self.corpus("mixed", mixed_files, mixed_dirs, mixed_gib)
        if "incremental" in pairs:
            small = self.corpus("small", *self.mode["small"])
            scale = self.corpus("small", *self.mode["scale"])
        if "million" in pairs:
            million = self.corpus("small", *self.mode["million"])
        # The pairs that create many files run first, before anything is deleted; the archive
        # pairs create few files and give the deleted inodes time to age before the small-file
        # pairs run.
        if "full" in pairs:
            self.pair("full", self.full_backup, mixed)
        if "restore" in pairs:
            self.pair("restore", self.restore, mixed)
        if "ziprestore" in pairs:
            self.pair("ziprestore", self.zip_restore, mixed)
        self.collect()
        if "zip" in pairs:
            self.pair("zip", self.archives, mixed)
            self.collect()
        if "share" in pairs:
            # A private smbd needs root (a throwaway user owns the share) and the packages samba and
            # smbclient.
            if os.geteuid() == 0 and shutil.which("smbd") and shutil.which("smbclient"):
                self.pair("share", self.share, mixed)
                self.collect()
            else:
                log("bench: no share pair (needs root, smbd and smbclient)")
        if "ftp" in pairs:
            # A private vsftpd needs root (a throwaway system user logs in) and the packages vsftpd
            # and lftp.
            if os.geteuid() == 0 and shutil.which("vsftpd") and shutil.which("lftp"):
                self.pair("ftp", self.ftp, mixed)
                self.collect()
            else:
                log("bench: no ftp pair (needs root, vsftpd and lftp)")
        if "incremental" in pairs:
            self.pair("incremental", self.incremental, small, scale)
            self.collect()
        # Last: its first backup creates a million files, and nothing else is timed after their deletion.
        if "million" in pairs:
            self.pair("million", self.million, million)
        self.collect()
        shutil.rmtree(self.runs, ignore_errors=True)
        log("bench: all pairs took %.0f s" % (datetime.datetime.now() - started).total_seconds())
        self.report(started)


def timed_lines(results):
    """One line per timed command: every run's seconds and the median largest resident set."""
    lines = []
    for key in sorted(results):
        values = results[key]
        rss = statistics.median(v[1] for v in values)
        lines.append("- `%s`: %s; %.0f MiB" % (key, ", ".join("%.2f" % v[0] for v in values), rss / 1024))
    return lines


def write_results(text, args, started, suffix, marker):
    """Prints the report, writes it to the results folder as DATE-HOST[SUFFIX][-MODE].md and, when
    asked, puts it into the README between the marker's comments."""
    print(text)
    os.makedirs(args.results, exist_ok=True)
    name = "%s-%s%s%s.md" % (started.strftime("%Y-%m-%d"), socket.gethostname(), suffix,
                              "" if args.mode == "full" else "-" + args.mode)
    path = os.path.join(args.results, name)
    with open(path, "w") as f:
        f.write(text)
    log("%s: results written to %s" % (marker, path))
    if args.update_readme:
        update_readme(text, marker)


def update_readme(text, marker="bench"):
    """Replaces the table between the marker's begin and end comments in the README's Performance
    section (image_bench.py has its own marker)."""
    path = os.path.join(REPO, "README.md")
    with open(path) as f:
        readme = f.read()
    begin, end = "<!-- %s:begin -->" % marker, "<!-- %s:end -->" % marker
    if begin not in readme or end not in readme:
        log("%s: README has no %s markers; not updated" % (marker, marker))
        return
    body = "\n".join(line for line in text.split("\n") if not line.startswith("# "))
    head, rest = readme.split(begin, 1)
    _, tail = rest.split(end, 1)
    with open(path, "w") as f:
        f.write(head + begin + "\n" + body.strip() + "\n" + end + tail)
    log("%s: README updated" % marker)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--mode", choices=sorted(MODES), default="full")
    ap.add_argument("--cli", default=os.path.join(REPO, "build-release", "bin", "vaultora-cli"))
    ap.add_argument("--work", default=os.environ.get("VAULTORA_BENCH_DIR", os.path.join(HERE, "work")))
    ap.add_argument("--results", default=os.path.join(HERE, "results"))
    ap.add_argument("--generator")
    ap.add_argument("--rounds", type=int, help="counted rounds (default 4; quick 3; tiny 1)")
    ap.add_argument("--warmup", type=int, help="warm-up rounds (default 1; tiny 0)")
    ap.add_argument("--only", help="comma-separated subset of %s (default %s)" % (",".join(PAIRS),
                                                                                 ",".join(DEFAULT_PAIRS)))
    ap.add_argument("--cache-states", default="warm,cold",
                    help="comma-separated cache states to run each pair in: warm (outputs cached), cold (dropped)")
    ap.add_argument("--update-readme", action="store_true")
    args = ap.parse_args()
    states = args.cache_states.split(",")
    if not states or any(state not in STATES for state in states) or len(set(states)) != len(states):
        ap.error("--cache-states takes a comma-separated subset of %s" % ",".join(STATES))
    args.pairs = args.only.split(",") if args.only else list(DEFAULT_PAIRS)
    unknown = [pair for pair in args.pairs if pair not in PAIRS]
    if unknown:
        ap.error("unknown pair(s) %s; choose from %s" % (",".join(unknown), ",".join(PAIRS)))
    for tool in ("rsync", "cp", "find", "sync"):
        if not shutil.which(tool):
            sys.exit("bench: missing tool: %s" % tool)
    for pair, tools in PAIRS.items():
        missing = [tool for tool in tools if not shutil.which(tool)]
        if pair in args.pairs and missing:
            # CI's smoke test may run where an archiver is missing; a real table needs every pair.
            if args.mode != "tiny":
                sys.exit("bench: missing tool: %s" % ", ".join(missing))
            log("bench: no %s pair (missing %s)" % (pair, ", ".join(missing)))
            args.pairs.remove(pair)
    if not os.path.exists("/usr/bin/time"):
        sys.exit("bench: missing /usr/bin/time (package time)")
    if not os.access(args.cli, os.X_OK):
        sys.exit("bench: no vaultora-cli at %s" % args.cli)
    os.makedirs(args.work, exist_ok=True)
    Bench(args).main()


if __name__ == "__main__":
    main()
