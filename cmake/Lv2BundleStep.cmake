# Runs after every link of the LV2 plug-in, once the framework's helper has rewritten manifest.ttl.
file(COPY "${description}" DESTINATION "${bundle}")
file(APPEND "${bundle}/manifest.ttl" "\n<${uri}> rdfs:seeAlso <description.ttl> .\n")
