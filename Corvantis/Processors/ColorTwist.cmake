# The colour twist: slider values to an affine colour matrix, and its application.
target_sources(corvantis_processors PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ColorTwist.cpp)
