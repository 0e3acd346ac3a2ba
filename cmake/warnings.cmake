# Warnings are on and fatal for the project's own code.
add_compile_options(-Wall -Wextra -Werror -Wno-missing-field-initializers)
