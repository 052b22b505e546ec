# cmake -DINPUT=file -DOUTPUT=file.cpp -DNAME=identifier -P embed.cmake
# Writes a C++ source holding the bytes of INPUT as
#   extern const unsigned char NAME[]; extern const std::size_t NAME_bytes;
# so that a host program carries a file the build made.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR bytes "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," listed "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n    " listed "${listed}")
file(WRITE ${OUTPUT}.new
"// Generated from ${INPUT} by cmake/embed.cmake.
#include <cstddef>

extern const unsigned char ${NAME}[] = {
    ${listed}
};
extern const std::size_t ${NAME}_bytes = ${bytes};
")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
