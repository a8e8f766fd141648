# Replays of the committed fuzz corpora and crash reproducers: each input runs once through its harness,
# without mutation, so that a fault once fixed stays fixed. The harnesses are built here by the suite's
# own compiler, with a plain driver in place of the fuzzer's main; scripts/fuzz builds them with clang
# for fuzzing.
include(${CMAKE_CURRENT_LIST_DIR}/harnesses.cmake)
foreach(harness ${KALMUR_FUZZ_HARNESSES})
    add_executable(fuzz_replay_${harness} ${CMAKE_CURRENT_LIST_DIR}/${harness}.cpp
                                          ${CMAKE_CURRENT_LIST_DIR}/replaymain.cpp)
    target_compile_options(fuzz_replay_${harness} PRIVATE ${KALMUR_WARNINGS})
    kalmur_link_harness(fuzz_replay_${harness} ${harness})
    add_test(NAME fuzz.replay.${harness}
             COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/replay.sh $<TARGET_FILE:fuzz_replay_${harness}>
                     ${CMAKE_CURRENT_LIST_DIR}/corpus/${harness} ${CMAKE_CURRENT_LIST_DIR}/crashes/${harness})
endforeach()

# Writes a pipelineopts input out as model, queries and options, to replay it through kalmurcheck.
add_executable(fuzz_unpackopts ${CMAKE_CURRENT_LIST_DIR}/unpackopts.cpp)
target_compile_options(fuzz_unpackopts PRIVATE ${KALMUR_WARNINGS})
kalmur_link_harness(fuzz_unpackopts pipeline)
