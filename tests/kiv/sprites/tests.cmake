# The picture tests build GE and WQD fixtures with the test encoder.
target_link_libraries(kiv_sprites_picture_load_test PRIVATE gewqd)
# The scene runs spawn the scene tool.
target_link_libraries(kiv_sprites_scene_test PRIVATE gewqd)
add_dependencies(kiv_sprites_scene_test scene)
