#!/bin/sh
# tallowmere-cli in a script: adds a directory, lists the new items as JSON,
# exports one of them, backs the archive up and checks the copy. Runs beside
# the open program as well as without it.
#
#   cli-example.sh ARCHIVE_FOLDER DIRECTORY WORK_FOLDER
#
# TALLOWMERE_CLI names the tool when it is not on PATH. Needs jq.
set -eu
cli=${TALLOWMERE_CLI:-tallowmere-cli}
archive=$1 directory=$2 work=$3

# The directory with its sub-directories; --yes answers the size question.
id=$("$cli" add "$directory" --subdirs --yes --folder "$archive")
echo "added $id"

# The new items: the directory's own item and everything below it.
"$cli" ls "$id" --json --folder "$archive" > "$work/new-items.json"
jq -r '.[] | "\(.id)  \(.title)"' "$work/new-items.json"

# The first file below it, written out as the window's export writes it.
first=$(jq -r '[.[] | select(.size > 0)][0].id' "$work/new-items.json")
mkdir -p "$work/export"
"$cli" export "$first" "$work/export" --folder "$archive"

# A copy of the whole archive, then a check of the copy.
stamp=$(date +%Y%m%d-%H%M%S)
mkdir -p "$work/backup-$stamp"
"$cli" backup "$work/backup-$stamp" --folder "$archive"
"$cli" check --folder "$work/backup-$stamp"
