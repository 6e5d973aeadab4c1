# The app's folders under Corvalune/, bottom layer first, and for each the folders it may include from
# besides itself (protocol/ and platform/ are open to all). Each folder is one static library linking
# exactly these; CheckLayers.cmake fails the build on an include outside them.
set(CORVALUNE_LAYERS base shell terminal media window remote lyrics extras app)
set(CORVALUNE_LAYER_base)
set(CORVALUNE_LAYER_shell base)
set(CORVALUNE_LAYER_terminal base)
set(CORVALUNE_LAYER_media base)
set(CORVALUNE_LAYER_window base shell)
set(CORVALUNE_LAYER_remote base terminal window)
set(CORVALUNE_LAYER_lyrics base media window)
set(CORVALUNE_LAYER_extras base media lyrics window)
set(CORVALUNE_LAYER_app base shell terminal media window remote lyrics extras)
# Roots every app folder may include from, beyond the app's own.
set(CORVALUNE_LAYER_SHARED_ROOTS protocol platform)
