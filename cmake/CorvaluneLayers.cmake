# The app's folders under Corvalune/, bottom layer first, and for each the folders it may include from
# besides itself (protocol/ and platform/ are open to all). Each folder is one static library linking
# exactly these; CheckLayers.cmake fails the build on an include outside them.
#
# The music wing, music/ and its subfolders, is built into the app and idle: the switch that keeps it so
# is MusicSide::enabledInThisEdition in Corvalune/music/MusicSide.hpp. It sits above everything that runs,
# and only app/ includes it, so nothing that runs reaches into it; within the wing media/ is the engine,
# lyrics/ and extras/ are drawn over it, and music/ itself wires the wing into the island and the window.
set(CORVALUNE_LAYERS drawing base shell terminal widgets phones window
  music/media music/lyrics music/extras music
  app)
set(CORVALUNE_LAYER_drawing)
set(CORVALUNE_LAYER_base drawing)
set(CORVALUNE_LAYER_shell drawing base)
set(CORVALUNE_LAYER_terminal drawing base)
set(CORVALUNE_LAYER_widgets drawing base shell)
set(CORVALUNE_LAYER_phones base terminal widgets)
set(CORVALUNE_LAYER_window drawing base shell terminal widgets phones)
set(CORVALUNE_LAYER_music/media base)
set(CORVALUNE_LAYER_music/lyrics drawing base widgets music/media)
set(CORVALUNE_LAYER_music/extras drawing base shell terminal widgets music/media music/lyrics)
set(CORVALUNE_LAYER_music drawing base shell widgets window music/media music/lyrics music/extras)
set(CORVALUNE_LAYER_app drawing base shell terminal widgets phones window music)
# Roots every app folder may include from, beyond the app's own.
set(CORVALUNE_LAYER_SHARED_ROOTS protocol platform)
