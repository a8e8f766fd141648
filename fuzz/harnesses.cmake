# The libFuzzer harnesses, one source file each. Sets KALMUR_FUZZ_HARNESSES and gives
# kalmur_link_harness(TARGET HARNESS), the libraries a harness needs, for the fuzzing build and the
# suite's replays alike.
set(KALMUR_FUZZ_HARNESSES textmodel query xmlmodel pipeline xmltrace pipelineopts)

function(kalmur_link_harness target harness)
    target_link_libraries(${target} PRIVATE kalmur_zeda)
    if(harness STREQUAL "pipeline")
        target_link_libraries(${target} PRIVATE kalmur_checker)
    elseif(harness STREQUAL "pipelineopts")
        target_link_libraries(${target} PRIVATE kalmur_checker kalmur_driver)
    elseif(harness STREQUAL "xmltrace")
        target_link_libraries(${target} PRIVATE kalmur_checker kalmur_driver LibXml2::LibXml2)
    endif()
endfunction()
