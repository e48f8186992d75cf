package p

var x = [][][][]int{{{{1}}}}

func F() { _ = func() { _ = func() { _ = func() {} } } }

type T struct{ m map[string]map[string][]map[int]struct{ a int } }
