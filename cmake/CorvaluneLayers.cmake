# The app's folders under Corvalune/, bottom layer first, and for each the folders it may include from
# besides itself (protocol/ and platform/ are open to all). Each folder is one static library linking
# exactly these; CheckLayers.cmake fails the build on an include outside them.
set(CORVALUNE_LAYERS drawing base media shell terminal widgets window remote lyrics extras app)
set(CORVALUNE_LAYER_drawing)
set(CORVALUNE_LAYER_base drawing)
set(CORVALUNE_LAYER_media base)
set(CORVALUNE_LAYER_shell drawing base media)
set(CORVALUNE_LAYER_terminal drawing base)
set(CORVALUNE_LAYER_widgets drawing base shell)
set(CORVALUNE_LAYER_window drawing base shell widgets)
set(CORVALUNE_LAYER_remote base terminal widgets window)
set(CORVALUNE_LAYER_lyrics drawing base media widgets)
set(CORVALUNE_LAYER_extras drawing base media lyrics widgets)
set(CORVALUNE_LAYER_app drawing base media shell terminal widgets window remote lyrics extras)
# Roots every app folder may include from, beyond the app's own.
set(CORVALUNE_LAYER_SHARED_ROOTS protocol platform)
