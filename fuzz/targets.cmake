# The fuzz targets: name, source and the libraries they reach. The including
# directory defines arenaFuzzTarget(name source libraries...).
arenaFuzzTarget(requests ${CMAKE_CURRENT_LIST_DIR}/requestsfuzz.cpp arena::servercore)
arenaFuzzTarget(numbertext ${CMAKE_CURRENT_LIST_DIR}/numbertextfuzz.cpp arena::common)
if(TARGET arena_viewer)
    arenaFuzzTarget(viewerstream ${CMAKE_CURRENT_LIST_DIR}/viewerstreamfuzz.cpp arena::viewer)
    arenaFuzzTarget(playback ${CMAKE_CURRENT_LIST_DIR}/playbackfuzz.cpp arena::viewer_core)
endif()
arenaFuzzTarget(worldfile ${CMAKE_CURRENT_LIST_DIR}/worldfilefuzz.cpp arena::world)
if(TARGET arena_web)
    arenaFuzzTarget(web ${CMAKE_CURRENT_LIST_DIR}/webfuzz.cpp arena::web)
endif()
