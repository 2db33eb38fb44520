# kestrova_test_folder(<name> <out-var>)
# The test naming rule shared by every test framework: a test in
# tests/<folder> is named tst_<folder>_<subject> (a nested folder's slashes
# become underscores). Stops the configure on a name that breaks it and sets
# <out-var> to the folder, which each test carries as its label.
function(kestrova_test_folder name out_var)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" folder "${folder}")
  if(NOT name MATCHES "^tst_${folder}_[a-z0-9_]+$")
    message(FATAL_ERROR "${name}: a test in tests/${folder} is named tst_${folder}_<subject>")
  endif()
  set(${out_var} ${folder} PARENT_SCOPE)
endfunction()
