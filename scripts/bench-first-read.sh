#!/usr/bin/env bash
# The first read of small dehydrated placeholders through the whole system, against reads of
# plain files of the same sizes: the local cloud serves a generated tree of small files,
# Corvane.exe (Qt offscreen) makes their placeholders; then `cat` (a Linux program, so the
# machine's file-system filter holds each open until Corvane.exe has hydrated the file) reads
# them one after the other, and reads plain files of the same sizes in a folder of the same
# drive. The two sides take turns in slices, so a change of the machine's load meets both.
# Every byte read is checked: the generated files hold no NUL byte, so a read of zeros shows.
# Prints BENCH lines: the time a file on each side, and what the first read adds over a plain
# one against the goal of 5 ms.
#
#   bash scripts/bench-first-read.sh [FILES [SLICES]]     (2000 files of 1-8 KiB, 4 slices)
#
# Everything lives in build/bench-first-read (the machine root, the processes' output);
# everything it started is stopped at the end, by process id.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
files=${1:-2000}
slices=${2:-4}
work=$top/build/bench-first-read
root=$work/machine
name=bench-first-read
source "$top/scripts/bench-machine.sh"

if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -G Ninja >/dev/null
fi
cmake --build build --target Corvane localcloud_program qmclient qmfilter servicetool taskkill regsvr32 \
  --parallel "${QM_JOBS:-$(nproc)}" >/dev/null

prepare_machine

# Folders of about 500 files, 1 to 8 KiB each.
start_synced "$files" 500 1024 8192 7
sync=$root/drive_c/SyncDisk/Sync
plain=$root/drive_c/Plain
# The placeholders' sizes, read without opening them; plain files of the same sizes beside.
find "$sync" -type f -printf '%s %P\0' | sort -z >"$work/sizes"
count=$(tr -cd '\0' <"$work/sizes" | wc -c)
[ "$count" -ge "$files" ] || fail "$count files on disk after the initial sync, $files on the server"
perl -0 -e '
  my $top = shift;
  while (my $line = <STDIN>) {
    chomp $line;
    my ($size, $path) = split / /, $line, 2;
    (my $folder = "$top/$path") =~ s{/[^/]*$}{};
    system("mkdir", "-p", $folder) unless -d $folder;
    open(my $out, ">", "$top/$path") or die "$top/$path: $!";
    print $out "p" x $size;
    close($out);
  }' "$plain" <"$work/sizes"
grep -q '"status": *"running"' "$root/filter/state.json" || fail "the machine's filter does not run"
sleep 3 # what the end of the initial sync set off

# Reads the given slice of either side with one cat; prints the nanoseconds it took. Fails when
# any NUL byte was read (a placeholder read as its holes).
read_slice() {
  local folder=$1 first=$2 last=$3 list began ended nuls
  list=$(mktemp "$work/list.XXXXXX")
  tr '\0' '\n' <"$work/sizes" | sed -n "${first},${last}p" | cut -d' ' -f2- |
    sed "s|^|$folder/|" | tr '\n' '\0' >"$list"
  began=$(date +%s%N)
  nuls=$(xargs -0 cat <"$list" | tr -cd '\0' | wc -c)
  ended=$(date +%s%N)
  rm -f "$list"
  [ "$nuls" -eq 0 ] || fail "$nuls NUL bytes read from $folder (lines $first-$last)"
  echo $((ended - began))
}

plain_ns=0
first_ns=0
per_slice=$(((count + slices - 1) / slices))
for ((slice = 0; slice < slices; slice++)); do
  first=$((slice * per_slice + 1))
  last=$(((slice + 1) * per_slice))
  [ "$last" -gt "$count" ] && last=$count
  plain_ns=$((plain_ns + $(read_slice "$plain" "$first" "$last")))
  first_ns=$((first_ns + $(read_slice "$sync" "$first" "$last")))
done
alive "$corvane" || fail "Corvane.exe ended"
# The placeholders are hydrated now: a second read of them costs what a plain read does.
again_ns=$(read_slice "$sync" 1 "$count")

awk -v n="$count" -v plain="$plain_ns" -v first="$first_ns" -v again="$again_ns" 'BEGIN {
  p = plain / n / 1e6; f = first / n / 1e6; a = again / n / 1e6
  printf "BENCH|first read of %d dehydrated placeholders of 1-8 KiB (cat), a file|%.2f ms|%.2f ms (plain file)|%.2f\n", n, f, p, p / f
  printf "BENCH|first read of a dehydrated placeholder: time over a plain file|%.2f ms|5 ms (goal)|%.2f\n", f - p, (f - p) / 5
  printf "BENCH|second read of %d hydrated placeholders (cat), a file|%.3f ms|%.3f ms (plain file)|%.2f\n", n, a, p, p / a
}'
