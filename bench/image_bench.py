#!/usr/bin/env python3
"""Runs vaultora-imagetool side by side with dd | zstd and partclone on one ext4 volume and prints a table.

Started by bench/image_bench.sh (root: the volume is a loop device). The volume is an ext4 file
system on a loop device holding corpus A, attached read-only and not mounted. Every round runs the
contenders in turn: the tool's first version into a new store, dd | zstd, partclone, the tool's
second version of the unchanged volume into the same store, then recovery to a file by the tool and
by zstd -d | dd. One warm-up round is not counted; the table shows medians. The volume is read once
before the rounds (a warm page cache, as in bench.py); every output goes to a path no run used
before, is flushed to disk as part of its own run (the tool makes every chunk durable, so the others
sync their output too) and leaves the page cache afterwards; a recovery's input is read once before
it runs.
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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench import evict, find_generator, log, timed_lines, warm, write_results  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)

# Volume size, corpus (files, folders, GiB), rounds. Corpus A's mix (20,000 files in 400 folders
# per 1.5 GiB) at the size the volume holds.
MODES = {
    "full": {"volume_mib": 2048, "corpus": (13334, 267, 1.0), "rounds": 4, "warmup": 1},
    "quick": {"volume_mib": 512, "corpus": (3334, 67, 0.25), "rounds": 3, "warmup": 1},
}


def run(argv, **kwargs):
    done = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kwargs)
    if done.returncode != 0:
        sys.exit("image_bench: %s failed (%d): %s" % (" ".join(argv), done.returncode, done.stderr[-2000:]))
    return done.stdout


def tree_bytes(path):
    if os.path.isfile(path):
        return os.stat(path).st_blocks * 512
    total = 0
    for root, _, files in os.walk(path):
        for name in files:
            total += os.lstat(os.path.join(root, name)).st_blocks * 512
    return total


class ImageBench:
    def __init__(self, args):
        self.args = args
        self.mode = MODES[args.mode]
        self.rounds = args.rounds or self.mode["rounds"]
        self.warmup = self.mode["warmup"]
        self.work = os.path.join(os.path.abspath(args.work), "image")
        self.tool = os.path.abspath(args.tool)
        self.runs = os.path.join(self.work, "runs")
        self.serial = 0
        self.results = {}  # key -> [(seconds, max RSS KiB)]
        self.sizes = {}  # key -> [bytes on disk]
        self.loads = [os.getloadavg()]
        self.device = None
        self.partclone = shutil.which("partclone.ext4")
        # A runtime folder of its own: a test of the tool running meanwhile (as root too) holds the
        # default one's lock.
        self.env = dict(os.environ, VAULTORA_IMAGETOOL_RUNTIME_DIR=os.path.join(self.work, "runtime"))
        os.makedirs(self.env["VAULTORA_IMAGETOOL_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        shutil.rmtree(self.runs, ignore_errors=True)
        os.makedirs(self.runs)

    def fresh(self, label):
        self.serial += 1
        return os.path.join(self.runs, "%04d-%s" % (self.serial, label))

    def volume(self):
        """The volume image, made once per mode: mkfs.ext4, mounted, corpus A copied in by the kernel."""
        files, dirs, gib = self.mode["corpus"]
        corpus = os.path.join(os.path.abspath(self.args.work), "corpora", "mixed-%d-%d-%g" % (files, dirs, gib))
        if not os.path.isdir(corpus):
            tmp = corpus + ".tmp"
            shutil.rmtree(tmp, ignore_errors=True)
            log("image_bench: generating corpus %s" % os.path.basename(corpus))
            run([sys.executable, find_generator(self.args.generator), "--kind", "mixed", "--out", tmp, "--files",
                 str(files), "--dirs", str(dirs), "--total-gib", str(gib)])
            os.rename(tmp, corpus)
        image = os.path.join(self.work, "volume-%s.img" % self.args.mode)
        if not os.path.isfile(image):
            log("image_bench: making the volume")
            tmp = image + ".tmp"
            with open(tmp, "wb") as f:
                f.truncate(self.mode["volume_mib"] * 2**20)
            run(["mkfs.ext4", "-q", "-F", tmp])
            mnt = tempfile.mkdtemp(prefix="mnt-", dir=self.work)
            run(["mount", "-o", "loop", tmp, mnt])
            try:
                run(["cp", "-a", corpus + "/.", mnt])
            finally:
                run(["umount", mnt])
                os.rmdir(mnt)
            os.rename(tmp, image)
        return image, corpus

    def timed(self, key, argv, counted, output=None):
        subprocess.run(["sync"], check=True)
        with tempfile.NamedTemporaryFile(dir=self.work, prefix="time-", delete=False) as f:
            rusage = f.name
        start = time.monotonic()
        done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", rusage] + argv, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, env=self.env)
        seconds = time.monotonic() - start
        with open(rusage) as f:
            rss = int([line for line in f.read().split("\n") if line.strip()][-1])
        os.remove(rusage)
        if done.returncode != 0:
            sys.exit("image_bench: %s failed (%d): %s" % (" ".join(argv), done.returncode,
                                                         (done.stdout + done.stderr)[-2000:]))
        if counted:
            self.results.setdefault(key, []).append((seconds, rss))
            if output:
                self.sizes.setdefault(key, []).append(tree_bytes(output))
        if output:
            evict(output)
        return done.stdout

    def one_round(self, counted):
        dev = self.device
        # The tool: a first version into a new store.
        store = self.fresh("ours-store")
        os.makedirs(store)
        out = self.timed("image/ours", [self.tool, "start", "backup", "-backupTarget:" + store, "-include:" + dev,
                                        "-quiet"], counted, store)
        version = next(line.split(": ", 1)[1] for line in out.split("\n") if line.startswith("Version identifier: "))
        # dd | zstd: the same bytes, compressed on two threads, flushed like the tool's chunks.
        zst = self.fresh("dd.zst")
        self.timed("image/dd-zstd", ["sh", "-c", 'dd if="$1" bs=4M status=none | zstd -1 -T2 -q > "$2" && sync "$2"',
                                     "sh", dev, zst], counted, zst)
        if self.partclone:
            pc = self.fresh("partclone.img")
            self.timed("image/partclone", ["sh", "-c", 'partclone.ext4 -c -q -s "$1" -o "$2" -L /dev/null '
                                           '2>/dev/null && sync "$2"', "sh", dev, pc], counted, pc)
        # The tool again, the volume unchanged: only hashing, no chunk is new.
        self.timed("second/ours", [self.tool, "start", "backup", "-backupTarget:" + store, "-include:" + dev,
                                   "-quiet"], counted)
        evict(store)
        # Recovery to a file, each from its own image, read once before.
        warm(store)
        target = self.fresh("ours-recovered.img")
        self.timed("recover/ours", [self.tool, "start", "recovery", "-version:" + version, "-backupTarget:" + store,
                                    "-itemSource:" + dev, "-recoveryTarget:" + target, "-quiet"], counted, target)
        warm(zst)
        plain = self.fresh("zstd-recovered.img")
        self.timed("recover/zstd-dd", ["sh", "-c", 'zstd -d -q < "$1" | dd of="$2" bs=4M status=none conv=fsync',
                                       "sh", zst, plain], counted, plain)
        if counted and self.args.check:
            ours_sum = run(["sha256sum", target]).split()[0]
            theirs_sum = run(["sha256sum", plain]).split()[0]
            if ours_sum != theirs_sum:
                sys.exit("image_bench: the recovered images differ")
            evict(target)
            evict(plain)

    def median(self, key, what=0):
        values = [v[what] for v in self.results.get(key, [])]
        return statistics.median(values) if values else float("nan")

    def table(self):
        m = self.median
        rows = []

        def row(work, ours, other, other_name, goal, limit, unit="s"):
            ratio = ours / other if other else float("nan")
            fmt = "%.2f" if unit == "s" else "%.0f"
            met = ("yes" if ratio <= limit else "no") if goal else ""
            rows.append((work, (fmt % ours) + " " + unit, other_name, (fmt % other) + " " + unit, "%.2f" % ratio,
                         goal, met))

        size = "%d MiB ext4 volume, %g GiB of corpus A" % (self.mode["volume_mib"], self.mode["corpus"][2])
        row("image a " + size, m("image/ours"), m("image/dd-zstd"), "dd bs=4M \\| zstd -1 -T2", "≤ 0.8", 0.8)
        if self.partclone:
            row("image a " + size, m("image/ours"), m("image/partclone"), "partclone.ext4 -c", "", 0)
        mib = lambda key: statistics.median(self.sizes[key]) / 2**20  # noqa: E731
        row("image size", mib("image/ours"), mib("image/dd-zstd"), "dd \\| zstd -1", "", 0, "MiB")
        if self.partclone:
            row("image size", mib("image/ours"), mib("image/partclone"), "partclone.ext4 -c", "", 0, "MiB")
        row("second version, volume unchanged", m("second/ours"), m("image/ours"), "the first version", "≤ 0.3", 0.3)
        row("recovery to a file", m("recover/ours"), m("recover/zstd-dd"), "zstd -d \\| dd bs=4M", "", 0)
        return rows

    def report(self, started):
        rows = self.table()
        mem_gib = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES") / 2**30
        files, dirs, gib = self.mode["corpus"]
        head = ["Work", "Vaultora", "Against", "Its figure", "Ratio", "Goal", "Met"]
        lines = [
            "# Vaultora drive image benchmark, %s mode" % self.args.mode,
            "",
            "%s on %s: %d cores, %.1f GiB memory; median of %d rounds after %d warm-up round(s), contenders "
            "alternating." % (started.strftime("%Y-%m-%d %H:%M"), socket.gethostname(), os.cpu_count(), mem_gib,
                              self.rounds, self.warmup),
            "Volume: ext4 on a loop device, %d MiB, holding corpus A's mix (%d files in %d folders, %g GiB). Every "
            "output is synced within its run." % (self.mode["volume_mib"], files, dirs, gib),
            "Load average (1 min) during the run: %s." % ", ".join("%.2f" % load[0] for load in self.loads),
        ]
        if not self.partclone:
            lines.append("partclone was not available: its rows are missing.")
        lines += ["", "| " + " | ".join(head) + " |", "|" + "|".join("---" for _ in head) + "|"]
        lines += ["| " + " | ".join(r) + " |" for r in rows]
        lines += ["", "Every timed command (seconds; median max RSS):", ""]
        lines += timed_lines(self.results)
        text = "\n".join(lines) + "\n"
        write_results(text, self.args, started, "-image", "image-bench")

    def main(self):
        started = datetime.datetime.now()
        image, _ = self.volume()
        if self.args.prepare_only:
            log("image_bench: corpus and volume ready at %s" % image)
            return
        self.device = run(["losetup", "-f", "--show", "--read-only", image]).strip()
        try:
            subprocess.run(["dd", "if=" + self.device, "of=/dev/null", "bs=4M", "status=none"], check=True)
            total = self.warmup + self.rounds
            for r in range(total):
                counted = r >= self.warmup
                log("image_bench: round %d/%d%s, load %.2f" % (r + 1, total, "" if counted else " (warm-up)",
                                                              os.getloadavg()[0]))
                self.one_round(counted)
                self.loads.append(os.getloadavg())
                # Outputs stay until the end (see bench.py: freed inodes slow down whoever creates
                # files next) unless the disk runs short.
                if shutil.disk_usage(self.runs).free < 16 * 2**30:
                    shutil.rmtree(self.runs)
                    os.makedirs(self.runs)
        finally:
            subprocess.run(["losetup", "-d", self.device])
            shutil.rmtree(self.runs, ignore_errors=True)
        self.report(started)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--mode", choices=sorted(MODES), default="full")
    ap.add_argument("--tool", default=os.path.join(REPO, "build-release", "bin", "vaultora-imagetool"))
    ap.add_argument("--work", default=os.environ.get("VAULTORA_BENCH_DIR", os.path.join(HERE, "work")))
    ap.add_argument("--results", default=os.path.join(HERE, "results"))
    ap.add_argument("--generator")
    ap.add_argument("--rounds", type=int, help="counted rounds (default 4; quick 3)")
    ap.add_argument("--check", action="store_true", help="compare the two recovered images of each round")
    ap.add_argument("--update-readme", action="store_true")
    ap.add_argument("--prepare-only", action="store_true", help="make the corpus and the volume, then stop")
    args = ap.parse_args()
    if os.geteuid() != 0:
        sys.exit("image_bench: needs root (loop devices, mount)")
    for tool in ("zstd", "dd", "losetup", "mkfs.ext4", "sync", "sha256sum"):
        if not shutil.which(tool):
            sys.exit("image_bench: missing tool: %s" % tool)
    if not os.path.exists("/usr/bin/time"):
        sys.exit("image_bench: missing /usr/bin/time (package time)")
    if not os.access(args.tool, os.X_OK):
        sys.exit("image_bench: no vaultora-imagetool at %s" % args.tool)
    os.makedirs(os.path.join(args.work, "image"), exist_ok=True)
    ImageBench(args).main()


if __name__ == "__main__":
    main()
