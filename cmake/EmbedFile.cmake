# Writes a C++ source that holds a file's bytes:
#   cmake -DINPUT=file -DOUTPUT=source.cpp -DNAMESPACE=Name -DSYMBOL=symbol -P EmbedFile.cmake
# defines Name::symbol (const unsigned char[]) and Name::symbolSize (const int).
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
    "// Generated from ${INPUT}; do not edit.\n"
    "namespace ${NAMESPACE}\n{\n"
    "extern const unsigned char ${SYMBOL}[];\nextern const int ${SYMBOL}Size;\n"
    "alignas (16) const unsigned char ${SYMBOL}[] = {\n${bytes}\n0 };\n"
    "const int ${SYMBOL}Size = ${size};\n}\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
