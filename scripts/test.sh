#!/usr/bin/env bash
# Builds the game twice (plain, and with the address and undefined-behaviour
# sanitizers) and runs every test in both; with clang present, also runs each
# fuzz target briefly.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=$(nproc)

# Tests and benchmarks are asked for explicitly: scripts/play.sh configures the
# same build directory without them.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGAME_BUILD_TESTS=ON -DGAME_BUILD_BENCH=ON >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure --no-tests=error -j"$jobs" --timeout 300)

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DGAME_SANITIZE=ON -DGAME_BUILD_TESTS=ON -DGAME_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure --no-tests=error -j"$jobs" --timeout 600)

# Optional (GAME_TSAN=1): the thread sanitizer, which cannot share a build with
# the address sanitizer, over the core, platform and application tests where
# the threads, locks, loader and arena live, and the camera's listener that
# the sound thread reads. The fatal-signal death tests are
# left out: their reporter writes a file from inside the handler, which the
# sanitizer rejects.
if [ "${GAME_TSAN:-0}" = 1 ]; then
  cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGAME_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >/dev/null
  cmake --build build-tsan -j"$jobs" --target core_tests platform_tests app_tests player_tests frontend_tests
  TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/core_tests
  TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/platform_tests --gtest_filter=-SignalsDeathTest.*
  TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/app_tests --gtest_filter=-FatalSignalDeathTest.*
  # The sound thread reads the listener while the camera moves it.
  TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/player_tests --gtest_filter=CameraTest.Listener*
  # The network worker posts server-list changes while the menu draws.
  TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/frontend_tests --gtest_filter=NetworkPageTest.*
fi

if command -v clang++ >/dev/null && [ -d fuzz ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Debug -DGAME_BUILD_FUZZ=ON \
    -DGAME_BUILD_TESTS=OFF -DGAME_BUILD_BENCH=OFF >/dev/null
  cmake --build build-fuzz -j"$jobs"
  # The fuzz run shares a fixed budget (GAME_FUZZ_BUDGET seconds, 180 unless
  # set) among the targets, at least 5 s each, so the run's length does not
  # grow with every new parser.
  targets=()
  for f in build-fuzz/fuzz/fuzz_*; do [ -x "$f" ] && targets+=("$f"); done
  each=$(( ${GAME_FUZZ_BUDGET:-180} / (${#targets[@]} > 0 ? ${#targets[@]} : 1) ))
  [ "$each" -ge 5 ] || each=5
  for f in ${targets[@]+"${targets[@]}"}; do
    name=$(basename "$f")
    echo "fuzzing $name for $each s"
    # Targets with seeds start from them: the corpus the fuzz build writes
    # from the sample world and the game's packets, and a target's own seed
    # script over the sample world (the corpus grows in the build tree).
    corpus=()
    [ -d build-fuzz/fuzz/corpus/"$name" ] && corpus+=(build-fuzz/fuzz/corpus/"$name")
    seeds=fuzz/seeds/$name.sh
    if [ -x "$seeds" ] && [ -d build/sample ]; then
      "$seeds" build/sample build-fuzz/corpus/"$name"
      corpus+=(build-fuzz/corpus/"$name")
    fi
    # Undefined behaviour stops the run as a crash does (the fuzz build
    # would only log it and go on), so that it fails here and leaves its input.
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
      "$f" ${corpus[@]+"${corpus[@]}"} -max_total_time="$each" -print_final_stats=0 >/dev/null 2>build-fuzz/"$name".log \
      || { tail -50 build-fuzz/"$name".log; exit 1; }
  done
fi
