# The client library and the programs that link it are large with the sanitizers and debug
# information: GNU ld spends minutes on them, mold seconds.
find_program(TARSEK_MOLD mold)
if(TARSEK_MOLD)
  add_link_options(-fuse-ld=mold)
endif()
