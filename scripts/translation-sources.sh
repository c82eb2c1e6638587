# Sourced by the translation scripts: lupdate and how it reads the code.
# Tr(Context, Source) is the program's translate() (TrQ the same for Qt
# widgets); QT_TRANSLATE_NOOP names texts that are shown later.
LUPDATE=$(command -v /usr/lib/qt6/bin/lupdate || command -v lupdate)
LUPDATE_ARGS=(-silent -locations none -source-language en -tr-function-alias translate+=Tr,translate+=TrQ
  -extensions cpp,h src sim)
