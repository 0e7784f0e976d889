"""Lists the test cases of a desktop test script for CMake, one `Class.method` a line.

    list_cases.py SCRIPT [CLASS...]

The script is read as source, never imported: importing it would load GTK,
D-Bus and Xlib at configure time. With class names it lists the cases of those
classes, inherited ones included; without, the cases of every class that the
script's own command line can name and that no other class of the script
derives from (a base class's cases run in its subclasses). Methods whose names
start with "test" are cases, as for unittest's loader. Exits with status 1 and
a line on the error stream when a named class has no cases or cannot be named.
"""

import ast
import sys


def classes_of(tree):
    """The module's classes by name, and the names a `del` at module level removes."""
    classes = {}
    deleted = set()
    for node in tree.body:
        if isinstance(node, ast.ClassDef):
            classes[node.name] = node
            deleted.discard(node.name)
        elif isinstance(node, ast.Delete):
            deleted.update(target.id for target in node.targets if isinstance(target, ast.Name))
    return classes, deleted


def local_bases(node, classes):
    """The base classes of a class that the same script defines."""
    return [base.id for base in node.bases if isinstance(base, ast.Name) and base.id in classes]


def cases_of(name, classes):
    """The case methods of a class: its bases' first, in the order of their definition."""
    methods = []
    node = classes[name]
    for base in local_bases(node, classes):
        methods.extend(method for method in cases_of(base, classes) if method not in methods)
    for item in node.body:
        if isinstance(item, (ast.FunctionDef, ast.AsyncFunctionDef)) and item.name.startswith("test"):
            if item.name not in methods:
                methods.append(item.name)
    return methods


def main(arguments):
    if not arguments:
        print("usage: list_cases.py SCRIPT [CLASS...]", file=sys.stderr)
        return 2
    script, wanted = arguments[0], arguments[1:]
    with open(script, encoding="utf-8") as source:
        tree = ast.parse(source.read(), filename=script)
    classes, deleted = classes_of(tree)
    if not wanted:
        bases = {base for node in classes.values() for base in local_bases(node, classes)}
        wanted = [name for name in classes if name not in bases and name not in deleted and cases_of(name, classes)]
    for name in wanted:
        if name not in classes or name in deleted:
            print(f"{script}: no class {name} that the script's command line can name", file=sys.stderr)
            return 1
        methods = cases_of(name, classes)
        if not methods:
            print(f"{script}: the class {name} has no test methods", file=sys.stderr)
            return 1
        for method in methods:
            print(f"{name}.{method}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
