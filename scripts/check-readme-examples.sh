#!/usr/bin/env bash
# Runs the README's examples of the host program word for word and fails
# unless each ends with the host status the README promises: every package
# scripts/run-sample.sh offers, and the reboot walk-through. Each command is
# first looked up in README.md, so the README and this check cannot drift
# apart. The output of a run that ends otherwise is printed.
set -euo pipefail
cd "$(dirname "$0")/.."

# command as README.md shows it | the host status it ends with
examples=(
  "scripts/run-sample.sh|2"
  "scripts/run-sample.sh --package sas-drive|2"
  "scripts/run-sample.sh --package sata-drive|2"
  "scripts/run-sample.sh --package sep|2"
  "scripts/run-sample.sh --package nvme-drive|2"
  "VELA_SIM_SAVE=/tmp/machine.json scripts/run-sample.sh|2"
  "build/vela-machine show /tmp/machine.json|"
  "build/vela-machine reboot /tmp/machine.json|"
  "VELA_SIM_MACHINE=/tmp/machine.json scripts/run-sample.sh /s|3"
)

output=$(mktemp)
trap 'rm -f "$output"' EXIT
failed=0
for example in "${examples[@]}"; do
  command=${example%|*}
  expected=${example##*|}
  # The README shows commands indented as code; comments may follow them.
  if ! grep -Eq "^    $(printf '%s' "$command" | sed 's/[][\.*^$/]/\\&/g')( +#.*)?$" README.md; then
    echo "README.md does not show the command: $command" >&2
    failed=1
    continue
  fi
  set +e
  bash -c "$command" > "$output" 2>&1
  exit_code=$?
  set -e
  if [ -z "$expected" ]; then
    if [ "$exit_code" -ne 0 ]; then
      cat "$output" >&2
      echo "FAILED (exit $exit_code): $command" >&2
      failed=1
    else
      echo "ok: $command"
    fi
    continue
  fi
  status=$(sed -n 's/^Host exit status: \([0-9]*\) .*/\1/p' "$output" | tail -n 1)
  if [ "$status" != "$expected" ]; then
    cat "$output" >&2
    echo "FAILED: $command ended with host status ${status:-none}, the README promises $expected" >&2
    failed=1
  else
    echo "ok: $command (host status $status)"
  fi
done
exit "$failed"
