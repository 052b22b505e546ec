# The system's own code (installer/, mkoplib/, rvlib/, poland/) keeps its
# Japanese literals readable as UTF-8 in the source and stores them as
# Shift-JIS bytes in the program, as the original executable does.
function(pc98_system_code target)
  target_compile_options(${target} PRIVATE -finput-charset=UTF-8 -fexec-charset=CP932)
endfunction()
