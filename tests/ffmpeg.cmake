# FFmpeg as scripts/build-ffmpeg.sh builds it, with liboriel inside libavcodec.
set(ORIEL_FFMPEG_DIR ${PROJECT_SOURCE_DIR}/build/ffmpeg/install CACHE PATH "FFmpeg built with liboriel")
if(NOT EXISTS ${ORIEL_FFMPEG_DIR}/lib/libavcodec.a)
  message(STATUS "No FFmpeg build in ${ORIEL_FFMPEG_DIR}: libavcodec tests left out")
  return()
endif()
find_package(ZLIB REQUIRED)
add_library(ffmpeg_avutil STATIC IMPORTED)
set_target_properties(ffmpeg_avutil PROPERTIES
  IMPORTED_LOCATION ${ORIEL_FFMPEG_DIR}/lib/libavutil.a
  INTERFACE_INCLUDE_DIRECTORIES ${ORIEL_FFMPEG_DIR}/include
  INTERFACE_LINK_LIBRARIES "Threads::Threads;atomic;m")
add_library(ffmpeg_avcodec STATIC IMPORTED)
set_target_properties(ffmpeg_avcodec PROPERTIES
  IMPORTED_LOCATION ${ORIEL_FFMPEG_DIR}/lib/libavcodec.a
  INTERFACE_INCLUDE_DIRECTORIES ${ORIEL_FFMPEG_DIR}/include
  INTERFACE_LINK_LIBRARIES "oriel;ffmpeg_avutil;ZLIB::ZLIB")
