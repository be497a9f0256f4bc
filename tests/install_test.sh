#!/usr/bin/env bash
# Installs the build tree into a temporary prefix, builds the examples against it with
# find_package as a user of the libraries would, and runs them against the stand-in daemons.
# Usage: install_test.sh BUILD_DIR EXAMPLES_DIR STAND_IN VERSION [LINK_FLAGS]
set -euo pipefail
build=$1 examples=$2 stand_in=$3 version=$4 link_flags=${5:-}

. "$(dirname "$0")/scratch.sh" install

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" > "$work/install.log"

# The program is the only thing in bin, and nothing of the tests is installed anywhere.
[[ $(ls "$prefix/bin") == kwel_rizoduro ]] || fail "bin holds: $(ls "$prefix/bin")"
if find "$prefix" | grep -Ei 'stand_in|testing|gtest|gmock'; then fail "test files are installed"; fi

cmake -S "$examples" -B "$work/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_EXE_LINKER_FLAGS="$link_flags" > "$work/configure.log" ||
  { cat "$work/configure.log"; fail "the examples do not configure"; }
cmake --build "$work/build" -j2 > "$work/build.log" || { cat "$work/build.log"; fail "the examples do not build"; }

# The pkg-config files point into the prefix wherever it is, and their link line is complete.
pc_dir=$(dirname "$(find "$prefix" -name kwel_rizoduro_sdk.pc)")
for lib in kwel_rpc_openrpc kwel_rizoduro_sdk kwel_proc_sdk; do
  [[ $(PKG_CONFIG_PATH=$pc_dir pkg-config --modversion "$lib") == "$version" ]] ||
    fail "$lib.pc has the wrong version"
done
include_dir=$(PKG_CONFIG_PATH=$pc_dir pkg-config --cflags-only-I kwel_proc_sdk | sed 's/^-I//; s/ *$//')
[[ -f $include_dir/kwel/proc_sdk/factory.hpp ]] || fail "pkg-config's include directory is $include_dir"
# Asio and Beast are compiled into the package; code that includes them must say so.
cflags=$(PKG_CONFIG_PATH=$pc_dir pkg-config --cflags kwel_rizoduro_sdk)
[[ $cflags == *-DBOOST_ASIO_SEPARATE_COMPILATION* && $cflags == *-DBOOST_BEAST_SEPARATE_COMPILATION* ]] ||
  fail "pkg-config's compile flags are $cflags"
# shellcheck disable=SC2046
"${CXX:-c++}" $link_flags "$work/build/CMakeFiles/broker_chat.dir/broker_chat.cpp.o" -o "$work/broker_chat_pc" \
  $(PKG_CONFIG_PATH=$pc_dir pkg-config --libs kwel_rizoduro_sdk) || fail "pkg-config's link line"

start_stand_in "$work/stand_in.log" "$stand_in" --broker "$work/broker.sock" --supervisor "$work/proc.sock"
wait_for_sockets "$work/broker.sock" "$work/proc.sock"

expected=$'server status: ok\nreply: You said: hello there'
for program in "$work/build/broker_chat" "$work/broker_chat_pc"; do
  [[ $("$program" "$work/broker.sock" "hello there") == "$expected" ]] || fail "$program printed otherwise"
done

shown=$(KWEL_PROC_SOCKET=$work/proc.sock "$work/build/proc_service" demo /bin/true)
[[ $shown =~ ^demo\ started\ \(pid:\ Some\([0-9]+\)\)$'\n'demo\ stopped$ ]] || fail "proc_service printed: $shown"
echo "install, find_package, pkg-config and both examples: ok"
