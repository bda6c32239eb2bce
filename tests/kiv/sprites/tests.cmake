# The picture tests build GE and WQD fixtures with the test encoder.
target_link_libraries(kiv_sprites_picture_load_test PRIVATE gewqd)
