# Runs after every link of the LV2 plug-in, once the framework's helper has rewritten its files.

# With no web site or mail address set, the helper names the maintainer's as empty IRIs, which
# resolve to the description file itself and show up in hosts as the author's address.
file(READ "${bundle}/dsp.ttl" dsp)
string(REGEX REPLACE "[ \t]*foaf:(homepage|mbox) <> ;\n" "" dsp "${dsp}")
file(WRITE "${bundle}/dsp.ttl" "${dsp}")

file(COPY "${description}" DESTINATION "${bundle}")
file(APPEND "${bundle}/manifest.ttl" "\n<${uri}> rdfs:seeAlso <description.ttl> .\n")
