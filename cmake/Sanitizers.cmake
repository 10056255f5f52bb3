# AddressSanitizer + UndefinedBehaviorSanitizer for the test build. Every target of the tree gets
# them, so the runtime sees all of our code; a report stops the process and fails its test.
if(TARSEK_SANITIZE)
  set(_tarsek_san -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_compile_options(${_tarsek_san})
  add_link_options(${_tarsek_san})
endif()
