# The OpenGL view and its trackball (Qt 6 widgets).
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets OpenGLWidgets)

add_library(kesp_viewer STATIC gl_widget.cpp gl_widget.hpp trackball.cpp trackball.hpp)
set_target_properties(kesp_viewer PROPERTIES AUTOMOC ON)
target_include_directories(kesp_viewer PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(kesp_viewer
  PUBLIC kesp_math kesp_render kesp_shaders kesp_molecule kesp_glload Qt6::Widgets Qt6::OpenGLWidgets)
