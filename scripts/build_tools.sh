# Sourced by the build scripts. build_tools DIR sets the array build_tools to
# the options of a configure of DIR: Ninja where installed (a folder
# configured before keeps its generator) and ccache where installed, so a
# rerun compiles only what changed.
build_tools() {
  build_tools=()
  if [ ! -f "$1/CMakeCache.txt" ] && command -v ninja >/dev/null; then
    build_tools+=(-G Ninja)
  fi
  if command -v ccache >/dev/null; then
    build_tools+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
}
# The precompiled test headers are cacheable only with these.
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros}
