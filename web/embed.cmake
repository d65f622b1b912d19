# Writes OUTPUT, a C++ source that holds the bytes of INPUT (the web book's
# template) as web::kTemplateBytes. Run by web/CMakeLists.txt at build time:
#   cmake -DINPUT=template.html -DOUTPUT=webtemplate.cpp -P embed.cmake
file(READ ${INPUT} text)
foreach(placeholder @QB_BOOK@ @QB_TITLE@)
  string(FIND "${text}" "${placeholder}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${INPUT}: the web book's template has no ${placeholder}")
  endif()
endforeach()
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Twenty bytes a line.
string(REGEX REPLACE "((0x..,){20})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}.new
  "// Made at build time from ${INPUT}: do not edit.\n"
  "#include <cstddef>\n\n"
  "namespace web {\n\n"
  "extern const unsigned char kTemplateBytes[];\n"
  "extern const size_t kTemplateSize;\n"
  "const unsigned char kTemplateBytes[] = {\n${bytes}0};\n"
  "const size_t kTemplateSize = ${size};\n\n"
  "} // namespace web\n")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
