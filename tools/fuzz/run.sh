#!/bin/sh
# Runs every fuzz target of a QM_FUZZ build for a bounded time each, one after
# the other: run.sh BUILD_FOLDER [SECONDS_PER_TARGET] [TARGET...]. Each target
# grows a working corpus in BUILD_FOLDER/corpus/<name> from the committed seeds
# and leaves what it finds in BUILD_FOLDER/findings/<name>/. Prints executions
# per second and coverage per target; exits 1 when any target found a fault.
set -u
build=$1
seconds=${2:-60}
shift 2 2>/dev/null || shift $#
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
targets=${*:-$(cd "$build/fuzz" && ls fuzz_* | grep -v '\.' | sed 's/^fuzz_//')}
failed=0
summary=""
for name in $targets; do
  program="$build/fuzz/fuzz_$name"
  [ -x "$program" ] || { echo "no target $name" >&2; failed=1; continue; }
  work="$build/corpus/$name"
  findings="$build/findings/$name"
  mkdir -p "$work" "$findings"
  case $name in budget_data|journal) words=budget ;; *) words=$name ;; esac
  dict=""
  [ -f "$source_dir/fuzz/dict/$words.dict" ] && dict="-dict=$source_dir/fuzz/dict/$words.dict"
  log="$build/findings/$name.log"
  echo "== $name: $seconds s"
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$program" -max_total_time="$seconds" -timeout=1 -rss_limit_mb=2048 -malloc_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$findings/" $dict "$work" "$source_dir/fuzz/corpus/$name" >"$log" 2>&1
  status=$?
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$')
  speed=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | grep -o '[0-9]*$')
  cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -1)
  line="$name: status $status, ${runs:-?} runs, ${speed:-?} exec/s, ${cov:-no coverage line}"
  echo "$line"
  summary="$summary$line
"
  if [ "$status" -ne 0 ]; then
    failed=1
    grep -m5 -E 'ERROR|SUMMARY|runtime error|Test unit written' "$log"
  fi
done
printf '\n%s' "$summary"
exit $failed
