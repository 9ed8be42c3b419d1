#!/usr/bin/env bash
# scripts/check-style, as CI runs it, must fail on a file clang-format would change and on a name
# against the rule, and pass a file in the house style.
#   check_style_test.sh WORK_DIR
# WORK_DIR must lie inside the checkout (the build folder), so that .clang-format and .clang-tidy
# apply to the sample files as they do to the tree's own.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$1
rm -rf "$work"
mkdir -p "$work"

cat > "$work/good.cc" << 'CC'
namespace sample {
int CountItems(int itemCount) { return itemCount + 1; }
}  // namespace sample
CC
cat > "$work/misformatted.cc" << 'CC'
namespace sample {
int  CountItems(int itemCount) {return itemCount+1;}
}  // namespace sample
CC
cat > "$work/misnamed.cc" << 'CC'
namespace sample {
int count_items(int item_count) { return item_count + 1; }
}  // namespace sample
CC

failures=0
# expect STATUS FILE TEXT: check-style on FILE exits with STATUS and, when TEXT is set, says it.
expect() {
  local want=$1 file=$2 text=${3:-} got=0
  "$root/scripts/check-style" "$work/$file" > "$work/$file.out" 2>&1 || got=$?
  if [ "$got" != "$want" ] || { [ -n "$text" ] && ! grep -qF -- "$text" "$work/$file.out"; }; then
    echo "FAIL: check-style $file exited $got (want $want${text:+, saying \"$text\"}):"
    sed 's/^/  /' "$work/$file.out"
    failures=$((failures + 1))
  fi
}
expect 0 good.cc
expect 1 misformatted.cc "files differ from the house format"
expect 1 misnamed.cc "invalid case style for function 'count_items'"
expect 1 misnamed.cc "invalid case style for parameter 'item_count'"
[ "$failures" = 0 ] && echo "check_style_test: passed"
exit "$failures"
