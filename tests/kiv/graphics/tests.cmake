# The picture tests and the picture fuzz targets build their fixtures with the
# test-only encoder.
foreach(t kiv_graphics_picture_formats_test ge_fuzz wqd_fuzz)
  if(TARGET ${t})
    target_link_libraries(${t} PRIVATE gewqd)
  endif()
endforeach()
# The whole-run comparison of the two back ends spawns the scene tool.
add_dependencies(kiv_graphics_gpu_scene_test scene)
# The transition scenes spawn the scene tool too.
add_dependencies(kiv_graphics_effect_scene_test scene)
# The mask transition tests write a difference picture with the test encoder.
if(TARGET kiv_graphics_screen_effect_test)
  target_link_libraries(kiv_graphics_screen_effect_test PRIVATE gewqd)
endif()
