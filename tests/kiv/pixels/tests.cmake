# The pixel-operation tests build GE fixtures with the test encoder.
target_link_libraries(kiv_pixels_pixelops_test PRIVATE gewqd)
