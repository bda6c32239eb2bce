# The sound tests and the WAV/Ogg fuzz targets make their Ogg Vorbis fixtures
# in code with libvorbisenc (the sound benchmarks link it in bench/). The link
# is made once every folder has been read.
function(kiv_sound_link_vorbisenc)
  foreach(t kiv_runtime_sound_test kiv_runtime_sound_loader_test platform_audio_test ogg_fuzz wav_fuzz ostrel_sound_sound_game_test)
    if(TARGET ${t})
      target_link_libraries(${t} PRIVATE vorbisenc)
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL kiv_sound_link_vorbisenc)
