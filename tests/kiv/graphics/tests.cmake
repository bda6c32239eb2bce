# The picture tests and the picture fuzz targets build their fixtures with the
# test-only encoder.
foreach(t kiv_graphics_picture_formats_test ge_fuzz wqd_fuzz)
  if(TARGET ${t})
    target_link_libraries(${t} PRIVATE gewqd)
  endif()
endforeach()
