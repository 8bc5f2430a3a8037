// The building of nodes in the node module: the operands of a node, the module's builder
// `_functioncomponent_builder`, and the calls that make nodes and value leaves.
#include "vemto/_vemtocomponent/quick_nodes.h"
#include "vemto/_vemtocomponent/vemtocomponent.h"

namespace vemto::_vemtocomponent::vemtocomponent {

namespace {

PYRT_PARAMS(Builder, component_name, component_args, args);

// `cls(**keywords)`, the call given as keywords only.
PYRT_HOT py::object make_instance(py::handle cls, const pyrt::CallArgs& keywords) {
    if (py::object made = quick_nodes::instance(cls, keywords)) return made;
    return pyrt::call(cls, keywords);
}

// `__VemtoValue(data=value)`.
py::object make_value(const pyrt::Frame& f, py::handle value) {
    static const py::handle keywords = py::make_tuple(py::handle(PYRT_NAME("data"))).release();  // for good
    PyObject* argv[] = {value.ptr()};
    pyrt::CallArgs c;
    c.argv = argv;
    c.kwnames = keywords.ptr();
    return make_instance(f.global(PYRT_NAME("__VemtoValue")), c);
}

// The node `_functioncomponent_builder(name, args, *operands)` makes; the frame is any of this module's.
PYRT_HOT py::object build_function_node(const pyrt::Frame& f, py::handle component_name,
                                        py::handle component_args, Operand* operands, size_t count) {
    if (count < 1) pyrt::raise(PyExc_Exception, "need children (can be empty)");
    py::object type =
        pyrt::getattr(f.global(PYRT_NAME("VemtoComponentType")), PYRT_NAME("FUNCTION_COMPONENT"));
    py::list children(count);
    for (size_t i = 0; i < count; ++i) {
        py::object query = operands[i].node ? pyrt::getattr(operands[i].node, PYRT_NAME("_query"))
                                            : std::move(operands[i].query);
        PyList_SET_ITEM(children.ptr(), static_cast<Py_ssize_t>(i), query.release().ptr());
    }
    return make_node(f.global(PYRT_NAME("_VemtoComponent")), type, component_name, component_args, children);
}

py::object _functioncomponent_builder(pyrt::Frame& f) {
    using A = Builder;
    std::vector<Operand> operands;
    for (py::handle operand : f[A::args]) operands.push_back(node_operand(operand));
    return build_function_node(f, f[A::component_name], f[A::component_args], operands.data(),
                               operands.size());
}

// `_functioncomponent_builder(name, args, *operands)` as the wrappers call it. An operand given as a query
// alone comes with the module's own builder just found under its name.
PYRT_HOT py::object build(const pyrt::Frame& f, py::handle name, py::handle args, Operand* operands,
                          size_t count) {
    bool queried = false;
    for (size_t i = 0; i < count; ++i) queried |= !operands[i].node;
    if (queried || quick_nodes::own_builder_named(f))
        return build_function_node(f, name, args, operands, count);
    PyObject* argv[4] = {name.ptr(), args.ptr(), nullptr, nullptr};
    for (size_t i = 0; i < count; ++i) argv[2 + i] = operands[i].node.ptr();
    pyrt::CallArgs c;
    c.argv = argv;
    c.nargs = static_cast<Py_ssize_t>(2 + count);
    return pyrt::call(f.global(PYRT_NAME("_functioncomponent_builder")), c);
}

}  // namespace

// `cls(**query)` for the four entries of a query dictionary.
PYRT_HOT py::object make_node(py::handle cls, py::handle type, py::handle name, py::handle args,
                              py::handle children) {
    PyObject* argv[] = {type.ptr(), name.ptr(), args.ptr(), children.ptr()};
    pyrt::CallArgs c;
    c.argv = argv;
    c.kwnames = quick_nodes::node_keywords().ptr();
    return make_instance(cls, c);
}

py::object build(const pyrt::Frame& f, py::handle name, py::handle args, Operand operand) {
    return build(f, name, args, &operand, 1);
}

PYRT_HOT py::object build(const pyrt::Frame& f, py::handle name, py::handle args, Operand first,
                          Operand second) {
    Operand operands[] = {std::move(first), std::move(second)};
    return build(f, name, args, operands, 2);
}

PYRT_HOT Operand value_operand(const pyrt::Frame& f, py::handle value) {
    if (quick_nodes::own_builder_named(f)) {
        py::object query =
            quick_nodes::value_query(f.global(PYRT_NAME("__VemtoValue")), own_value_init(), value);
        if (query) return {py::handle(), py::object(), std::move(query)};
    }
    py::object leaf = make_value(f, value);
    py::handle node = leaf;
    return {node, std::move(leaf), py::object()};
}

void _functioncomponent_builder_definition(pyrt::Module& m) {
    using A = Builder;
    py::object builder =
        m.def(pyrt::spec("_functioncomponent_builder",
                         {pyrt::P(A::component_name), pyrt::P(A::component_args), pyrt::VarArgs(A::args)},
                         _functioncomponent_builder));
    quick_nodes::keep_own_builder(builder);
}

}  // namespace vemto::_vemtocomponent::vemtocomponent
