# Warnings for every target of ours.
add_compile_options(-Wall -Wextra)

# Program sources hold their texts as the program shows them: GBK bytes.
# Such sources cannot include <chrono>: libstdc++ spells a unit with a character
# GBK does not have.
function(fw_gbk_sources target)
  target_compile_options(${target} PRIVATE -finput-charset=UTF-8 -fexec-charset=GBK)
endfunction()
