# Replays of the committed fuzz corpora and crash reproducers: each input runs once through its harness,
# without mutation, so that a fault once fixed stays fixed. The harnesses need clang-14 and its fuzzer
# runtime; without them no replay is registered. They are built by clang in a build tree of their own
# (fuzz-replay in this build tree), as part of this build.
find_program(KALMUR_CLANG clang-14)
find_program(KALMUR_CLANGXX clang++-14)
set(_fuzzer_runtime "")
if(KALMUR_CLANG AND KALMUR_CLANGXX)
    execute_process(COMMAND ${KALMUR_CLANGXX} -print-runtime-dir OUTPUT_VARIABLE _runtime_dir
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    file(GLOB _fuzzer_runtime "${_runtime_dir}/libclang_rt.fuzzer-*.a")
endif()

if(_fuzzer_runtime)
    include(ExternalProject)
    include(${CMAKE_CURRENT_LIST_DIR}/harnesses.cmake)
    set(_replay_build ${CMAKE_BINARY_DIR}/fuzz-replay)
    # A compiler cache set for this build serves the clang build too: repeated builds stay cheap.
    set(_replay_launchers "")
    if(CMAKE_CXX_COMPILER_LAUNCHER)
        list(APPEND _replay_launchers -DCMAKE_C_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}
             -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER})
    endif()
    ExternalProject_Add(kalmur_fuzz_replay
        SOURCE_DIR ${PROJECT_SOURCE_DIR}
        BINARY_DIR ${_replay_build}
        CMAKE_ARGS -DCMAKE_C_COMPILER=${KALMUR_CLANG} -DCMAKE_CXX_COMPILER=${KALMUR_CLANGXX}
                   -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g" -DKALMUR_FUZZ=ON
                   -DKALMUR_TESTS=OFF -DKALMUR_BENCH=OFF ${_replay_launchers}
        BUILD_COMMAND ${CMAKE_COMMAND} --build ${_replay_build} --target fuzz_harnesses
        INSTALL_COMMAND ""
        BUILD_ALWAYS ON)
    foreach(harness ${KALMUR_FUZZ_HARNESSES})
        add_test(NAME fuzz.replay.${harness}
                 COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/replay.sh ${_replay_build}/fuzz/fuzz_${harness}
                         ${CMAKE_CURRENT_LIST_DIR}/corpus/${harness} ${CMAKE_CURRENT_LIST_DIR}/crashes/${harness})
    endforeach()
else()
    message(STATUS "clang-14 with its fuzzer runtime not found: the fuzz replays are not registered")
endif()
