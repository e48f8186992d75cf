package p

import (
	"bytes"
	"sync"
)

type S struct {
	sync.Mutex
	*bytes.Buffer
	io
	*Local
	List[int]
	a, b int
	_    int
	c    [4]byte
	d    []string "tag"
	E    `json:"e"`
}
