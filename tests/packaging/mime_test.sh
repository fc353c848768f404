#!/usr/bin/env bash
# packaging/mime/ovw-tools.xml, registered in a scratch data folder as a
# system registers it, names the Windows edition's calendar and to-do files
# by their content: files that ovconv wrote get the two types under any name,
# and the DOS sources and plain text get neither.
#
#   mime_test.sh SOURCE-DIR BUILD-DIR OVCONV
#
# Exits 77 (skipped) when update-mime-database or gio is not installed.
set -euo pipefail
source=$1 build=$2 ovconv=$3
for tool in update-mime-database gio; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed: skipped"; exit 77; }
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
data=$scratch/data
mkdir -p "$data/mime/packages" "$scratch/home" "$scratch/files"
cp "$source/packaging/mime/ovw-tools.xml" "$data/mime/packages/"

if command -v xmllint >/dev/null; then
  xmllint --noout "$data/mime/packages/ovw-tools.xml"
fi
# The tool reports a file it cannot read, or a match it does not know, on
# standard error and still exits 0: any message there is a failure.
complaints=$(XDG_DATA_DIRS=$data:/usr/share update-mime-database "$data/mime" 2>&1)
if [ -n "$complaints" ]; then
  echo "update-mime-database on ovw-tools.xml:"; echo "$complaints"; exit 1
fi

# The type a file has where the scratch folder is registered, or where only
# the system's own types are (an empty home keeps the user's out).
type_of() {
  XDG_DATA_HOME=$scratch/home XDG_DATA_DIRS=$data:/usr/share \
    gio info -a standard::content-type "$1" | sed -n 's/^ *standard::content-type: //p'
}
system_type_of() {
  XDG_DATA_HOME=$scratch/home XDG_DATA_DIRS=/usr/share \
    gio info -a standard::content-type "$1" | sed -n 's/^ *standard::content-type: //p'
}

# An OV+ calendar gives a calendar file alone; a 2.0 table with to-do items
# gives a to-do file as well.
cd "$scratch/files"
"$build/tools/samplegen/make-plus" "$source/samples/plus/family.txt" FAMILY.APP
"$build/tools/samplegen/make-v2-table" "$source/samples/v2/officeplan.txt" office.db
"$ovconv" convert -q --today 07/04/1996 FAMILY.APP </dev/null
# The 2.0 sample leaves one appointment out (a slot already taken): 4.
"$ovconv" convert -q --today 07/04/1996 office.db </dev/null || [ $? -eq 4 ]
[ -f FAMIEVEN.OVW ] && [ -f OFFIEVEN.OVW ] && [ -f OFFITASK.OVW ]
cp FAMIEVEN.OVW "family calendar"
cp OFFITASK.OVW "office to-do"
# Text that names the signatures past the start, under a name with no
# extension, so that its content alone tells its type.
printf 'Plans\nThe YWYCALE30 and YWYTASK30 files are in the office folder.\n' >"office notes"
# A signature with one letter changed is another file's.
printf 'YWYCALE31\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0' >near-miss

failed=0
expect() {
  local file=$1 expected=$2 got
  got=$(type_of "$file")
  if [ "$got" != "$expected" ]; then
    echo "$file: type '$got', expected '$expected'"; failed=1
  fi
}
expect_neither() {
  local file=$1 got
  got=$(type_of "$file")
  case "$got" in
    application/x-ovw-calendar | application/x-ovw-todo | "")
      echo "$file: type '$got', expected neither of the Windows edition's types"; failed=1 ;;
  esac
}
expect FAMIEVEN.OVW application/x-ovw-calendar
expect OFFIEVEN.OVW application/x-ovw-calendar
expect OFFITASK.OVW application/x-ovw-todo
expect "family calendar" application/x-ovw-calendar
expect "office to-do" application/x-ovw-todo
expect_neither FAMILY.APP
expect_neither office.db
expect_neither near-miss
expect "office notes" text/plain

# The types come from ovw-tools.xml: without it the same files are plain data.
for file in FAMIEVEN.OVW OFFITASK.OVW; do
  got=$(system_type_of "$file")
  case "$got" in
    application/x-ovw-*) echo "$file: type '$got' without ovw-tools.xml"; failed=1 ;;
  esac
done
exit $failed
