#!/usr/bin/python3
"""Long fuzz campaigns measured in processor time, for a shared machine.

    campaign.py BUILD [--cpu-seconds 600] [--wall-seconds N] [--jobs 4] [--timeout 10] [TARGET...]

Runs the targets of a QM_FUZZ build a few at a time under `nice`, each until
the process has used --cpu-seconds of processor time (user + system, read from
/proc while it runs and from the kernel's accounting when it ends); it is then
stopped with SIGINT, which libFuzzer answers with its final statistics (or
earlier, once --wall-seconds have passed since it started, when the machine
gives it too little processor time for the campaign's end to be met). Wall
time means little when other builds take the processors, so libFuzzer's own
per-input limit is loosened (--timeout) and every input slower than one second
of wall time is kept as a slow unit. Afterwards the slowest inputs of each
target (the slow units and the slowest of a timed pass over its corpus) are
run again one at a time and their processor time is measured without the
program's start, so an input that really takes longer than a second shows as such.

Writes BUILD/campaign/<target>.log and prints one table row per target; exits
1 when a target crashed, ran out of memory or time, or has an input that takes
longer than a second of processor time.
"""
import argparse
import os
import re
import signal
import subprocess
import sys
import time
from pathlib import Path

SOURCE = Path(__file__).resolve().parents[2]
TICKS = os.sysconf("SC_CLK_TCK")
ENV = dict(os.environ,
           ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1",
           UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1")
FAULT = re.compile(r"ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error|"
                   r"==\d+== ERROR|Test unit written|out-of-memory|deadly signal")


def dictionary(name):
    words = "budget" if name in ("budget_data", "journal", "month_view") else name
    path = SOURCE / "fuzz" / "dict" / f"{words}.dict"
    return [f"-dict={path}"] if path.exists() else []


def cpu_of(pid):
    try:
        fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    except OSError:
        return None
    return (int(fields[11]) + int(fields[12])) / TICKS


def limits(timeout):
    return [f"-timeout={timeout}", "-rss_limit_mb=2048", "-malloc_limit_mb=2048"]


class Run:
    def __init__(self, build, name, args):
        self.name = name
        self.program = build / "fuzz" / f"fuzz_{name}"
        self.work = build / "corpus" / name
        self.findings = build / "findings" / name
        self.log = build / "campaign" / f"{name}.log"
        for folder in (self.work, self.findings, self.log.parent):
            folder.mkdir(parents=True, exist_ok=True)
        self.cpu_limit = args.cpu_seconds
        self.wall_limit = args.wall_seconds
        command = ["nice", "-n", str(args.nice), str(self.program), *limits(args.timeout),
                   "-report_slow_units=1", "-print_final_stats=1",
                   f"-max_total_time={args.cpu_seconds * 20}", f"-artifact_prefix={self.findings}/",
                   *dictionary(name), str(self.work), str(SOURCE / "fuzz" / "corpus" / name)]
        self.out = open(self.log, "w")
        self.process = subprocess.Popen(command, stdout=self.out, stderr=subprocess.STDOUT, env=ENV)
        self.started = time.monotonic()
        self.cpu = 0.0
        self.stopped = False

    def poll(self):
        """True once the process has ended (and been collected)."""
        used = cpu_of(self.process.pid)
        over_time = self.wall_limit is not None and time.monotonic() - self.started >= self.wall_limit
        if used is not None and (used >= self.cpu_limit or over_time) and not self.stopped:
            self.process.send_signal(signal.SIGINT)
            self.stopped = True
        pid, status, usage = os.wait4(self.process.pid, os.WNOHANG)
        if pid == 0:
            return False
        self.process.returncode = os.waitstatus_to_exitcode(status)
        self.cpu = usage.ru_utime + usage.ru_stime
        self.wall = time.monotonic() - self.started
        self.out.close()
        return True


def summary(run):
    text = run.log.read_text(errors="replace")
    units = re.findall(r"stat::number_of_executed_units: *(\d+)", text)
    cov = re.findall(r"cov: (\d+) ft: (\d+) corp: (\d+)/(\S+)", text)
    slow = re.findall(r"Slowest unit: (\d+) s", text)
    faults = [line for line in text.splitlines() if FAULT.search(line) and "slow-unit-" not in line]
    runs = int(units[-1]) if units else 0
    return {
        "name": run.name,
        "runs": runs,
        "per_cpu_second": runs / run.cpu if run.cpu else 0.0,
        "per_wall_second": runs / run.wall if run.wall else 0.0,
        "cpu_minutes": run.cpu / 60,
        "wall_minutes": run.wall / 60,
        "cov": cov[-1][0] if cov else "?",
        "ft": cov[-1][1] if cov else "?",
        "corpus": f"{cov[-1][2]} ({cov[-1][3]})" if cov else "?",
        "slowest_wall": max((int(s) for s in slow), default=0),
        "faults": faults[:4],
        "interrupted": "run interrupted" in text,
    }


def process_cpu(program, path, timeout, runs):
    process = subprocess.Popen([str(program), *limits(timeout), f"-runs={runs}", str(path)],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=ENV)
    _, status, usage = os.wait4(process.pid, 0)
    return usage.ru_utime + usage.ru_stime, os.waitstatus_to_exitcode(status)


def cpu_seconds_of(program, path, timeout, repeats=4):
    """Processor time of one input, without the program's start: the time of a
    run that reads it 1 + repeats times less that of a run that reads it once,
    over repeats. Also the worse exit status of the two."""
    once, status_once = process_cpu(program, path, timeout, 1)
    more, status_more = process_cpu(program, path, timeout, 1 + repeats)
    return max(more - once, 0.0) / repeats, status_once or status_more


def slowest_inputs(build, name, count, timeout):
    """The slow units and the slowest corpus inputs by wall time, timed alone."""
    program = build / "fuzz" / f"fuzz_{name}"
    candidates = sorted((build / "findings" / name).glob("slow-unit-*"))
    files = sorted(p for p in (build / "corpus" / name).iterdir() if p.is_file())
    walls = []
    for start in range(0, len(files), 500):
        batch = files[start:start + 500]
        result = subprocess.run([str(program), *limits(timeout), *map(str, batch)], capture_output=True,
                                text=True, errors="replace", env=ENV)
        for path, ms in re.findall(r"Executed (\S+) in (\d+) ms", result.stderr):
            walls.append((int(ms), Path(path)))
    walls.sort(reverse=True)
    candidates += [path for _, path in walls[:count]]
    timed = []
    for path in candidates:
        used, status = cpu_seconds_of(program, path, timeout)
        timed.append((used, status, path))
    timed.sort(key=lambda t: -t[0])
    return timed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", type=Path)
    parser.add_argument("targets", nargs="*")
    parser.add_argument("--cpu-seconds", type=float, default=600)
    parser.add_argument("--wall-seconds", type=float, default=None,
                        help="stop a target after this much wall time even short of its processor time")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--timeout", type=int, default=10)
    parser.add_argument("--nice", type=int, default=10)
    parser.add_argument("--retime", type=int, default=5, help="corpus inputs to time alone per target")
    args = parser.parse_intermixed_args()
    build = args.build.resolve()
    targets = args.targets or sorted(p.name[5:] for p in (build / "fuzz").glob("fuzz_*")
                                     if p.is_file() and os.access(p, os.X_OK))
    pending, running, done = list(targets), [], []
    while pending or running:
        while pending and len(running) < args.jobs:
            running.append(Run(build, pending.pop(0), args))
        time.sleep(2)
        for run in [r for r in running if r.poll()]:
            running.remove(run)
            done.append(summary(run))
            row = done[-1]
            print(f"{row['name']}: {row['runs']} runs in {row['cpu_minutes']:.1f} CPU min "
                  f"({row['wall_minutes']:.1f} wall), {len(row['faults'])} fault lines", flush=True)

    failed = False
    print("\n| target | exec/s (CPU) | exec/s (wall) | runs | cov | ft | corpus (files/bytes) | CPU min "
          "| slowest input alone (CPU s) | findings |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for row in sorted(done, key=lambda r: r["name"]):
        timed = slowest_inputs(build, row["name"], args.retime, args.timeout)
        slowest = f"{timed[0][0]:.3f} ({timed[0][2].name[:16]})" if timed else "-"
        bad_inputs = [t for t in timed if t[0] > 1.0 or t[1] != 0]
        findings = "; ".join(row["faults"]) or ("none" if not bad_inputs else "")
        if bad_inputs:
            findings += "; ".join(f"{p.name}: {s:.2f} s, status {st}" for s, st, p in bad_inputs)
        failed |= bool(row["faults"] or bad_inputs) or not row["interrupted"]
        print(f"| {row['name']} | {row['per_cpu_second']:.0f} | {row['per_wall_second']:.0f} | {row['runs']} "
              f"| {row['cov']} | {row['ft']} | {row['corpus']} | {row['cpu_minutes']:.1f} | {slowest} "
              f"| {findings} |", flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
