# Schema validation: a document checked against a JSON Schema, the load timed beside it.
#   schema_validate FILE SCHEMA [--runs N] [--format-assert]
# bench/schema_bench.sh runs it over records.json with bench/records.schema.json and
# bench/records-2020-12.schema.json, next to voxtrel-cli bench-load and validate and to
# Python's jsonschema.
add_executable(schema_validate "${CMAKE_CURRENT_LIST_DIR}/schema_validate.cpp")
target_link_libraries(schema_validate PRIVATE voxtrel_core voxtrel_editor_logic)
voxtrel_warnings(schema_validate)
