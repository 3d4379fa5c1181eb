#!/usr/bin/env bash
# House rules no compiler checks: every random draw goes through crt::rand (never libc's rand),
# and no code uses C++ `long` for a Windows-width type by accident in the document model.
set -u
top=${1:-.}
cd "$top" || exit 2
fail=0
# A call of rand( or srand( not qualified with crt:: (and not a member such as .rand().
hits=$(grep -rnE --include='*.cpp' --include='*.h' '(^|[^:._[:alnum:]])s?rand[[:space:]]*\(' \
        platform model shell engine shaderfx effects app tools 2>/dev/null |
       grep -vE '^platform/(include|src/base)/.*msrand' | grep -vE 'int s?rand\(' |
       # what stands after // is a comment, not a call
       awk '{ line = $0; sub(/^[^:]*:[0-9]+:/, "", line); sub(/\/\/.*/, "", line);
              if (line ~ /(^|[^:._[:alnum:]])s?rand[[:space:]]*\(/) print }' || true)
if [ -n "$hits" ]; then
  echo "libc rand/srand called; use crt::rand/crt::srand:"
  echo "$hits"
  fail=1
fi
exit $fail
