#!/bin/sh
# bench/shell_archive.sh N FOLDER [--without-lookup-indexes]
#
# Makes FOLDER/bbk.dat with N small items (a title and a line of text each) by
# the stock sqlcipher shell alone, as another program would: a tree of 8
# children per item below 10 top-level folders, and the last of those items (a
# leaf) with 10,000 children of its own, for bench-tree-ops. Without the lookup
# indexes the archive is as the shell makes one from the bare tables; the
# program adds them at its first writable open. A million items take about
# 10 s and 190 MB.
set -eu
[ $# -ge 2 ] || { echo "usage: $0 N FOLDER [--without-lookup-indexes]" >&2; exit 2; }
N=$1
DIR=$2
[ "$N" -gt 10010 ] || { echo "$0: N must be more than 10010" >&2; exit 2; }
mkdir -p "$DIR"
FILE="$DIR/bbk.dat"
[ ! -e "$FILE" ] || { echo "$0: $FILE exists; not replaced" >&2; exit 1; }
INDEXES="CREATE INDEX paper_parent ON paper(ParentPaperID, indexid);
CREATE INDEX fileblock_paper ON fileblock(paperid, indexid);"
[ "${3:-}" = --without-lookup-indexes ] && INDEXES=""
REGULAR=$((N - 10000))
sqlcipher -batch "$FILE" <<SQL
PRAGMA key = 'K+e+R+mvq8TLoB4N';
PRAGMA cipher_page_size = 4096;
CREATE TABLE paper (id TEXT NOT NULL UNIQUE, title TEXT, ParentPaperID TEXT, indexid INTEGER,
  typeid INTEGER, createtime TEXT, ModifyTime TEXT, ExtName TEXT, SizeByte INTEGER,
  HasSubFolders BOOLEAN DEFAULT 0, content BLOB, plaintext TEXT, oriname TEXT);
CREATE TABLE fileblock (paperid TEXT, indexid INTEGER, thesize INTEGER, TheFileName TEXT, block BLOB);
CREATE TABLE config (times INTEGER, ifonlyhtm INTEGER);
$INDEXES
INSERT INTO config VALUES (0, 0);
BEGIN;
WITH RECURSIVE k(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM k WHERE n < $REGULAR)
INSERT INTO paper (id, title, ParentPaperID, indexid, typeid, createtime, ModifyTime, ExtName, SizeByte,
                   HasSubFolders, plaintext)
SELECT printf('i%07d', n),
       CASE n % 3 WHEN 0 THEN 'annual report ' || n WHEN 1 THEN 'notes ' || n ELSE 'travel plan ' || n END,
       CASE WHEN n <= 10 THEN '0' ELSE printf('i%07d', (n - 11) / 8 + 1) END,
       CASE WHEN n <= 10 THEN n ELSE (n - 11) % 8 END,
       4, '2020-01-01 00:00:00', '2020-01-01 00:00:00', '.txt', 40, (n - 1) * 8 + 11 <= $REGULAR,
       'a short note of forty bytes, number ' || n
FROM k;
WITH RECURSIVE k(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM k WHERE n < 10000)
INSERT INTO paper (id, title, ParentPaperID, indexid, typeid, createtime, ModifyTime, ExtName, SizeByte,
                   HasSubFolders, plaintext)
SELECT printf('w%07d', n), CASE n % 3 WHEN 0 THEN 'report ' || n ELSE 'wide ' || n END,
       printf('i%07d', $REGULAR), 100 + n, 4, '2020-01-01 00:00:00', '2020-01-01 00:00:00', '.txt', 40, 0,
       'a short note in the wide branch ' || n
FROM k;
UPDATE paper SET HasSubFolders = 1 WHERE id = printf('i%07d', $REGULAR);
COMMIT;
SQL
echo "$FILE: $N items, $(stat -c %s "$FILE") bytes"
