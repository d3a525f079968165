#!/usr/bin/env bash
# The main job on the embedded default: set-up, release build, a demo database under demo/ (created or
# upgraded by `tallo-bank init --demo`), and a first query through the T-SQL layer.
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
