#!/usr/bin/env bash
# The main job on the embedded default: set-up, release build, a demo database under demo/ (created or
# upgraded by `tallo-bank init --demo`), a first query through the T-SQL layer, then the network host
# (`tallo-bank serve`) on 127.0.0.1 with a new demo token, and a sample call with curl that works as
# printed. It serves until Ctrl-C; when standard input is not a terminal it makes the sample call and
# stops, so that it never hangs a non-interactive run. TALLO_PORT chooses the port (default 8642).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh release
mkdir -p demo
build/tallo-bank init --db demo/bank.db --demo
build/tallo-bank sql --db demo/bank.db <<'SQL'
Select a.FItemID, a.FAcntNumber, a.FAcntName, s.FName AS FBankName
From t_BK_Acnt a Left Join t_SubMessage s ON a.FBankTypeID=s.FInterID
Where a.FDeleted=0
Order By a.FAcntNumber
SQL

# A new token on every run: the tokens file keeps only its digest, and the old demo token stops working.
port=${TALLO_PORT:-8642}
rm -f demo/tokens.json
token=$(build/tallo-bank token --user 1 --method 'Tallo_Bank.*' --add-to demo/tokens.json 2>/dev/null)

build/tallo-bank serve --db demo/bank.db --listen "127.0.0.1:$port" --tokens demo/tokens.json &
server=$!
trap 'kill -TERM "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  curl -sf "http://127.0.0.1:$port/health" >/dev/null 2>&1 && break
  kill -0 "$server" 2>/dev/null || { echo "run: tallo-bank serve did not start (see its message above; another port: TALLO_PORT)" >&2; exit 1; }
  sleep 0.1
done

sample="curl -s -H 'Authorization: Bearer $token' -d '{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"Tallo_Bank.Info.GetAcntList\"}' http://127.0.0.1:$port/rpc"
echo
echo "A sample call (the demo token is new on each run and shown only here):"
echo "  $sample"
eval "$sample"
echo
echo "Methods: curl -s -H 'Authorization: Bearer $token' http://127.0.0.1:$port/rpc/methods"
if [ -t 0 ]; then
  echo "Serving on http://127.0.0.1:$port until Ctrl-C."
  wait "$server" || true
fi
