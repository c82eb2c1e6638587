#!/usr/bin/env bash
# Runs check-layering.sh on small made-up trees, one per case, and checks
# what it says and how it exits.
set -euo pipefail
checker="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/check-layering.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# Every tree holds these headers (empty, so they pass themselves); a case
# adds one file that includes some of them.
headers='platform/KorvTypes.h platform/ports/KorvPortPath.h serial/KorvSerialCom.h
  firmware/FirmwareImage.h records/RecordStore.h flashing/FlashRun.h
  cli/CliReport.h gui/DIDUrivu.h'

# check NAME FILE CONTENT EXPECTED_STATUS [EXPECTED_LINE...]
# (with EXTRA='HEADER...' in front, the tree holds those headers too)
# FILE (relative to the tree) holds CONTENT; the checker must exit with
# EXPECTED_STATUS and print exactly the EXPECTED_LINEs that start with a
# file of the tree, each starting as given.
check() {
  local name=$1 file=$2 content=$3 expected_status=$4
  shift 4
  local tree="$work/$name" header status=0 output reported expected
  for header in $headers ${EXTRA:-}; do
    mkdir -p "$tree/$(dirname "$header")"
    : >"$tree/$header"
  done
  mkdir -p "$tree/$(dirname "$file")"
  printf '%b' "$content" >"$tree/$file"
  output=$(bash "$checker" "$tree" 2>&1) || status=$?
  reported=$(grep -c "^$tree/" <<<"$output" || true)
  local problem=""
  [ "$status" = "$expected_status" ] || problem="exit status $status, expected $expected_status"
  [ "$reported" = $# ] || problem="${problem:+$problem; }$reported lines name a file, expected $#"
  for expected in "$@"; do
    grep -qF -- "$tree/$expected" <<<"$output" ||
      problem="${problem:+$problem; }no line starting \"$expected\""
  done
  if [ -n "$problem" ]; then
    echo "FAIL $name: $problem; the checker said:"
    sed 's/^/    /' <<<"$output"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

check flashing-uses-cli flashing/FlashRun.cpp \
  '// the run\n#include "FlashRun.h"\n#include "CliReport.h"\n' 1 \
  'flashing/FlashRun.cpp:3: includes "CliReport.h" of layer cli (its own layer flashing may use only '
check cli-uses-flashing cli/FlashCommand.cpp \
  '#include "FlashRun.h"\n#include "CliReport.h"\n#include "KorvTypes.h"\n' 0
check firmware-uses-records-beside-it firmware/ImageRecords.cpp \
  '#include "RecordStore.h"\n' 1 \
  'firmware/ImageRecords.cpp:1: includes "RecordStore.h" of layer records'
check platform-subfolder-uses-serial platform/net/KorvRfc2217.cpp \
  '#include "KorvPortPath.h"\n#include "KorvSerialCom.h"\n' 1 \
  'platform/net/KorvRfc2217.cpp:2: includes "KorvSerialCom.h" of layer serial'
check serial-uses-platform-subfolder serial/KorvWorkThread.cpp \
  '#include "KorvPortPath.h"\n' 0
check generated-header-ignored gui/DIDUrivu.cpp \
  '#include "ui_DIDUrivu.h"\n#include "TestSupport.h"\n' 0
check records-uses-unistd records/RecordSpool.cpp \
  '#include <string>\n#include <unistd.h>\n' 1 \
  'records/RecordSpool.cpp:2: includes <unistd.h> of layer system (its own layer records may use only platform)'
check platform-uses-unistd platform/serial/KorvTermios.cpp \
  '#include <unistd.h>\n#include <sys/ioctl.h>\n#include <cerrno>\n' 0
check gui-uses-cerrno gui/DIDUrivu.cpp \
  '#include <cerrno>\n' 1 \
  'gui/DIDUrivu.cpp:1: includes <cerrno> of layer system'
check cli-uses-xlsxwriter cli/RecordsSpreadsheet.cpp \
  '#include <xlsxwriter.h>\n' 0
check records-uses-xlsxwriter records/RecordTable.cpp \
  '#include <xlsxwriter.h>\n' 1 \
  'records/RecordTable.cpp:1: includes <xlsxwriter.h> of layer xlsxwriter'
check qt-and-c++-headers gui/DIDUrivu.cpp \
  '#include <QWidget>\n#include <QtCore/qglobal.h>\n#include <cstdint>\n#include <cstring>\n#include <vector>\n' 0
check every-violation-reported cli/StationPort.cpp \
  '#include <csignal>\n  #  include <sys/socket.h>\n#include <netinet/tcp.h>\n#include "DIDUrivu.h"\n' 1 \
  'cli/StationPort.cpp:1: includes <csignal>' \
  'cli/StationPort.cpp:2: includes <sys/socket.h>' \
  'cli/StationPort.cpp:3: includes <netinet/tcp.h>' \
  'cli/StationPort.cpp:4: includes "DIDUrivu.h" of layer gui'
check commented-include-ignored flashing/FlashRun.cpp \
  '// #include "CliReport.h"\n/*\n * #include <unistd.h>\n */\n' 0
EXTRA='flashing/FlashView.h gui/FlashView.h' check name-held-by-two-layers flashing/FlashRun.cpp \
  '#include "FlashView.h"\n' 1 \
  'flashing/FlashRun.cpp:1: includes "FlashView.h" of layer gui'
check folder-outside-the-table tools/Helper.cpp \
  '#include "KorvTypes.h"\n' 1 \
  'tools: folder is not a layer'

if [ "$failures" != 0 ]; then
  echo "$failures case(s) failed"
  exit 1
fi
echo "every case passed"
