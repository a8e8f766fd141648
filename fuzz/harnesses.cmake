# The harnesses this tree can build: the readers always, the pipeline and the trace writer once the model
# checker and the driver are part of it. Sets KALMUR_FUZZ_HARNESSES.
set(KALMUR_FUZZ_HARNESSES)
foreach(harness textmodel query xmlmodel pipeline xmltrace)
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/fuzz/${harness}.cpp)
        continue()
    endif()
    if(harness MATCHES "^(pipeline|xmltrace)$" AND NOT (TARGET kalmur_checker AND TARGET kalmur_driver))
        continue()
    endif()
    list(APPEND KALMUR_FUZZ_HARNESSES ${harness})
endforeach()
